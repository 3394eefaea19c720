// The least behaviour of an executive service not built yet (see
// pending_oper21.h); it goes when its owning unit lands.
#include "zph10/operation/pending_oper21.h"

// Without the leadscrew question the home is set as asked.
int confirm_leadscrew_home_disable(int) {
    return 'Y';
}
