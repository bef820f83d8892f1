#include "cpu/instruction_forms.h"

#include "cpu/loop_forms.h"

namespace vantle::isa {

// The step's handlers of the forms the loop for plain code shares.
#define VANTLE_STEP_HANDLER(name, takes_prefix, target) \
    void name(Cpu& cpu, uint16_t word) {                \
        forms::StepContext c(cpu);                      \
        forms::name(c, word);                           \
    }
VANTLE_LOOP_FORMS(VANTLE_STEP_HANDLER)
VANTLE_STEP_HANDLER(ext_imm13, prefixed, none)
#undef VANTLE_STEP_HANDLER

}  // namespace vantle::isa
