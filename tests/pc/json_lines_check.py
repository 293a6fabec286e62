"""Checks JSON Lines of zuzuzizezaz-pc (--json, --events) against the schema.

    json_lines_check.py SCHEMA FILE KIND [SECRET]

Every line of FILE must be one JSON value the schema takes, of KIND
("command", "tv-run" or "event"), and SECRET (bytes of a key image) must
appear in none. Prints the lines' kinds counted; exit 1 naming the first
line that fails.
"""
import json
import sys

import jsonschema

schema_path, path, kind = sys.argv[1:4]
secret = sys.argv[4].encode() if len(sys.argv) > 4 else None
with open(schema_path) as f:
    schema = json.load(f)
validator = jsonschema.Draft202012Validator(schema)
with open(path, "rb") as f:
    content = f.read()
if secret and secret in content:
    sys.exit(f"{path}: holds bytes of the key image")
lines = content.decode("utf-8").splitlines()
if not lines:
    sys.exit(f"{path}: no lines")
counts = {}
for number, line in enumerate(lines, 1):
    try:
        value = json.loads(line)
    except ValueError as error:
        sys.exit(f"{path}:{number}: not JSON ({error}): {line[:200]}")
    errors = sorted(validator.iter_errors(value), key=lambda e: e.path)
    if errors:
        sys.exit(f"{path}:{number}: {errors[0].message}: {line[:300]}")
    got = value.get("record", "event" if "event" in value else "?")
    if got != kind:
        sys.exit(f"{path}:{number}: a {got}, not a {kind}")
    name = value.get("event", got)
    counts[name] = counts.get(name, 0) + 1
print(path.rsplit("/", 1)[-1] + ": " + ", ".join(f"{n} {k}" for k, n in sorted(counts.items())))
