// Math help is not part of this control yet: it says so and copies nothing.
#include "zph10/vantorix/vm_math_help.h"

#include "zph10/base/messages.h"
#include "zph10/screen/message_window.h"

int vm_math_help(double* /*value*/) {
    show_message(get_translated_msg("@FUNCTION_NOT_AVAILABLE_MSG", __FILE__, __LINE__), 2000);
    return 0;
}
