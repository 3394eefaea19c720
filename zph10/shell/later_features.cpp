// Least behaviour until the DXF units land: it says that the function is
// not available.
#include "zph10/shell/later_features.h"

#include "zph10/base/messages.h"
#include "zph10/screen/message_window.h"

namespace {
void not_available() {
    show_message(get_translated_msg("@FUNCTION_NOT_AVAILABLE_MSG", __FILE__, __LINE__), 2000);
}
} // namespace

void dxf_import_from_cam() {
    not_available();
}
