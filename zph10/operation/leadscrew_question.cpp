// The least behaviour of an executive service not built yet (see
// leadscrew_question.h); it goes when its owning unit lands.
#include "zph10/operation/leadscrew_question.h"

// Without the leadscrew question the home is set as asked.
int confirm_leadscrew_home_disable(int) {
    return 'Y';
}
