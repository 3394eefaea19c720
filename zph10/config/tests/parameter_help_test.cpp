// The help line of the parameter screen: every parameter P0 to P199 has a
// text of its own in the shipped language file, short enough for the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "zph10/base/messages.h"
#include "zph10/base/tests/temp_root.h"
#include "zph10/screen/tests/english_texts.h"

namespace {

TEST(ParameterHelp, EveryParameterHasAShortTextOfItsOwn) {
    TempRoot root;
    load_english_texts(root);
    int missing = 0;
    std::set<std::string> seen;
    for (int n = 0; n < 200; ++n) {
        char key[24];
        std::snprintf(key, sizeof key, "@P%03d_LABEL", n);
        const std::string help = tr(key);
        SCOPED_TRACE(key);
        if (help == key || help.empty()) {
            ++missing;
            continue;
        }
        EXPECT_LE(help.size(), 90u) << help;
        // The line shows the text as it stands: no format left in it.
        EXPECT_EQ(help.find('%'), std::string::npos) << help;
        seen.insert(help);
    }
    EXPECT_EQ(missing, 0);
    // Neighbours differ: a per-axis group names its axis, and only the
    // parameters no Part uses share the reserved text.
    EXPECT_GT(seen.size(), 160u);
}

} // namespace
