"""The production sequence (examples/production.seq) through labgrid.

    /usr/bin/python3 -m pytest --lg-env examples/labgrid/local.yaml examples/labgrid/test_production.py

The environment names a TV whose console labgrid's SerialDriver owns
(local.yaml: a serial port of this machine; remote.yaml: a port exported
through ser2net as RFC 2217); TVCommandDriver runs the TV's command protocol
over that console. The steps run in order on a TV that is already up (its
start marker went out before labgrid opened the port), and the last one ends
the TV's command port.
"""
import os

import pytest

IMAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "hc2_sample.hex")


def key_image():
    with open(IMAGE, "rb") as f:
        return f.read()


# The steps: the driver call, its arguments, the text the answer must hold
# (a text naming values, "{NAME:hex in LO..HI}", measures them against their
# limits as the sequence's steps do).
STEPS = [
    # Factory mode on, North American shipment preset, general store setting.
    ("factory", (0x03, 0x00, [0x00]), "M mode enable"),
    ("factory", (0x01, 0x05, [0x05]), "USA OK"),
    ("factory", (0x01, 0x06, [0x00]), "General OK"),
    # White balance: write the red drive value and measure it read back.
    ("factory", (0x25, 0x01, [0x7F]), "RDRV : 7F"),
    ("factory", (0x24, 0x01, [0x00]), "RDRV : {red_drive:hex in 70..8F}"),
    # The ADC calibration data, a value of each of its three answer frames.
    ("factory", (0x40, 0x00, [0x00]), "Y_Gain={y_gain:dec in 900..1100 counts}, ... "
     "R_Gain={r_gain:dec in 950..1100}, ... CVBS_Gain_PAL={pal_gain:dec in 800..950},"),
    # The factory mode suite over AT: M mode on and HDMI 1 selected; the
    # factory frame for HDMI 1 answers only when the TV is on that input.
    ("at", ("37,5",), "KOK"),
    ("factory", (0xF0, 0x60, [0x00]), "Input: HDMI1"),
    # The HDCP 2 key: transfer the image and read its identities back.
    ("write_key", ("hc2", key_image), "stored 1024 bytes"),
    ("read", ("hc2",), "hc2r 7E11223344"),
    # End of the session: the stop byte ends the TV's command port.
    ("stop", (), "END----------"),
]


@pytest.fixture(scope="module")
def tv(target):
    driver = target.get_driver("TVCommandDriver")
    target.activate(driver)
    return driver


def step_id(step):
    """"factory 03 00 00", "write_key hc2 hc2_sample.hex": the step as in the sequence file."""
    call, args, _ = step
    words = [call]
    for arg in args:
        if isinstance(arg, int):
            words.append(f"{arg:02X}")
        elif isinstance(arg, list):
            words += [f"{value:02X}" for value in arg]
        else:
            words.append(os.path.basename(IMAGE) if callable(arg) else arg)
    return " ".join(words)


@pytest.mark.parametrize("call, args, expected", STEPS, ids=[step_id(s) for s in STEPS])
def test_production_step(tv, call, args, expected):
    args = [a() if callable(a) else a for a in args]
    if "{" in expected:
        result = getattr(tv, call)(*args, measure=expected)
        assert result.ok, f"{call}: {result.error}"
        assert result.measurements and all(m.in_limits for m in result.measurements), result.measurements
        return
    result = getattr(tv, call)(*args)
    assert result.ok, f"{call}: {result.error}"
    assert expected in result.text, result.text
