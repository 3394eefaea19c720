#include "zph10/base/messages.h"
#include "zph10/files/load_flow.h"
#include "zph10/shell/message_window.h"

// The graph screen is not part of this control yet: viewing a file's graph
// says so and changes nothing.
void view_file_graph(const std::string&) {
    show_message(get_translated_msg("@FUNCTION_NOT_AVAILABLE_MSG", "view_graph", 0), 2000);
}
