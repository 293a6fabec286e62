// Values a simulated TV answers for a getter, given on its command line
// (--value GETTER=SPEC), so that a test or a bench can show a drift:
//   V                 always V
//   seq:V1,V2,...     each call the next, the last one from then on
//   ramp:START,STEP   START, START + STEP, START + 2 STEP, ...
//   normal:MEAN,SD    drawn from a normal distribution, rounded; seeded
// A getter's values go on from TV to TV on one fixture (the next TV takes
// the next value), as a line's drift goes on from TV to TV.
#ifndef ZUZUZIZEZAZ_SIM_VALUES_H
#define ZUZUZIZEZAZ_SIM_VALUES_H

#include <stdint.h>

#include <functional>
#include <string>

namespace zz::sim {

// Parses "GETTER=SPEC": the getter's name and the function giving its next
// value; false with the reason when malformed. `seed` seeds a distribution
// (with the getter's name, so that two getters draw apart).
bool ParseValueOption(const std::string& text, uint64_t seed, std::string* pGetter,
                      std::function<int()>* pNext, std::string* pError);

}  // namespace zz::sim

#endif
