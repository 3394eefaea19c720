/*
 * Checks the language-file reader, the text lookup and the printf-format comparison against small
 * files built as strings in the tests. The LanguageFile fixture writes the content to drive c of a
 * temporary root and reads it into a group and tag list of its own, or into the global main_tmsgs
 * and main_tmsg_tags when the lookup is under test. Those globals outlive a test, so the fixture
 * frees them afterwards. The list and format tests at the end need no file and call the helpers
 * directly.
 */
#include "zph10/base/messages.h"

#include "zph10/base/tests/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reads a language file written into a temporary root, with its own group
// and tags; main_tmsgs is loaded too when `main` is set.
struct LanguageFile : ::testing::Test {
    // Folder c below this root is what the code under test sees as drive c:, so c/language.msg is
    // read as c:\language.msg.
    TempRoot root;
    tmsg_group group{};
    tmsg_node tags{};
    // The reader is handed lists that are already initialised; the two globals are set up in
    // load_main instead, for the tests that need them.
    void SetUp() override {
        tmsg_group_init(&group);
        tmsg_list_init(&tags);
    }
    // The globals are freed even when the test never loaded them. Entries left behind would answer
    // the lookups of a later test that expects no language file.
    void TearDown() override {
        tmsg_group_free(&group);
        tmsg_list_free(&tags);
        tmsg_group_free(&main_tmsgs);
        tmsg_list_free(&main_tmsg_tags);
    }
    // Returns the reader's status unchanged, so a test can expect a failure. A null group or tag
    // list selects the fixture's own, and the final 0 keeps the bracketed references, which a 1
    // would drop.
    int read(const std::string& content, tmsg_group* g = nullptr, tmsg_node* t = nullptr) {
        root.write("c/language.msg", content);
        return tmsg_read_file("c:\\language.msg", g ? g : &group, t ? t : &tags, 0);
    }
    // Goes through read, sort by key and choice of language, in that order, before any lookup. The
    // language is an index into the tag list: with eng first and deu second, 1 means German. A
    // failed ASSERT leaves only this helper, not the calling test.
    void load_main(const std::string& content, int language) {
        tmsg_group_init(&main_tmsgs);
        tmsg_list_init(&main_tmsg_tags);
        ASSERT_EQ(read(content, &main_tmsgs, &main_tmsg_tags), 0);
        tmsg_sort_group(&main_tmsgs, TMSG_SORT_KEY);
        tmsg_select_language(language, &main_tmsgs);
    }
    // Text 0 is the English one. The row counts in the present order of xref, so the same row
    // names another entry after a sort.
    const char* english(int row) { return tmsg_list_item(0, &group.xref[row].entry->texts)->text; }
};

// One entry for each outcome of the lookup: translated, English only, empty text, and no @ key at
// all, where the English text serves as the key. The last tag has capitals and a blank before its
// colon.
const char* const SAMPLE = "// sample\n"
                           "[UNIT_A]\n"
                           "eng: @GREETING = \"Hello\"  // shown at start\n"
                           "deu: \"Hallo\"\n"
                           "[UNIT_B]\n"
                           "eng: @ONLY_ENGLISH = \"Only English\"\n"
                           "[UNIT_C]\n"
                           "eng: @NO_TEXT = \"\"\n"
                           "[UNIT_D]\n"
                           "eng: \"Plain text\"\n"
                           "DEU : \"Reiner Text\"\n";

} // namespace

// With nothing loaded there is no entry to find, so the argument itself comes back, whether it
// looks like a key or is plain text.
TEST_F(LanguageFile, LookupBeforeTheFileIsReadReturnsTheArgument) {
    EXPECT_STREQ(get_translated_msg("@ANY_KEY"), "@ANY_KEY");
    EXPECT_STREQ(get_translated_msg("Any text", "unit", 1), "Any text");
}

TEST_F(LanguageFile, LookupFallsBackToEnglishThenToTheKey) {
    load_main(SAMPLE, 1);
    // Two tags, not three: "DEU :" in the last section is the same tag as "deu:" in the first.
    EXPECT_EQ(tmsg_list_count(&main_tmsg_tags), 2);
    EXPECT_STREQ(get_translated_msg("@GREETING"), "Hallo");
    EXPECT_STREQ(get_translated_msg("@ONLY_ENGLISH"), "Only English");
    // An empty English text does not count as a text, so the lookup goes one step further and
    // returns the key instead of an empty string.
    EXPECT_STREQ(get_translated_msg("@NO_TEXT"), "@NO_TEXT");
    EXPECT_STREQ(get_translated_msg("@NOT_IN_FILE"), "@NOT_IN_FILE");
    EXPECT_STREQ(get_translated_msg("Plain text"), "Reiner Text");
    EXPECT_STREQ(get_translated_msg("Absent text"), "Absent text");
}

TEST_F(LanguageFile, EntriesSectionsReferencesAndComments) {
    // Adjacent bracket lines belong to one entry, a + joins strings across lines, and braces are
    // skipped. The second eng: after @THREE starts a new entry without a bracket line of its own.
    const char* text = "[A, (b) c]\n"
                       "[d]\n"
                       "eng: @ONE = \"one\" + // first\n"
                       "  \" two\" // second\n"
                       "{ unused }\n"
                       "[E]\n"
                       "[F]\n"
                       "eng: @THREE = \"three\"\n"
                       "eng: \"four\"\n";
    ASSERT_EQ(read(text), 0);
    ASSERT_EQ(group.count, 3);
    EXPECT_EQ(group.xref[1].entry->section, 1);
    EXPECT_EQ(tmsg_list_count(&group.xref[1].entry->references), 2);
    EXPECT_STREQ(group.xref[2].key, "four");
    tmsg_entry* first = group.xref[0].entry;
    EXPECT_STREQ(group.xref[0].key, "@ONE");
    EXPECT_STREQ(english(0), "one two");
    // Both comments of the joined string are kept. Each brings its own leading blank and one more
    // separates them, hence the two blanks in the middle.
    EXPECT_STREQ(tmsg_list_item(0, &first->comments)->text, " first  second");
    EXPECT_EQ(first->section, 2);
    // The references are A, C and D, in file order and in capitals. B stood in parentheses and
    // goes to the separate list.
    EXPECT_EQ(tmsg_list_count(&first->references), 3);
    EXPECT_STREQ(tmsg_list_item(0, &first->references)->text, "A");
    EXPECT_STREQ(tmsg_list_item(2, &first->references)->text, "D");
    EXPECT_STREQ(tmsg_list_item(0, &first->paren_references)->text, "B");
    // The second read replaces the rows of the first, so the entry is fetched from xref again
    // rather than through the earlier pointer.
    ASSERT_EQ(tmsg_read_file("c:\\language.msg", &group, &tags, 1), 0); // references dropped
    EXPECT_EQ(tmsg_list_count(&group.xref[0].entry->references), 0);
    EXPECT_STREQ(english(0), "one two");
    // Apart, "[E]" alone is an entry without a text.
    std::string apart = text;
    apart.replace(apart.find("[E]\n"), 4, "[E]\n\n");
    EXPECT_EQ(read(apart), TMSG_INCOMPLETE_ENTRY);
    EXPECT_EQ(group.count, 0);
    // The status text gives the file's name without drive or folder.
    EXPECT_EQ(tmsg_status_text(TMSG_INCOMPLETE_ENTRY),
              "// Incomplete Message Entry, file = language.msg, line = 7");
}

TEST_F(LanguageFile, Escapes) {
    // In the file this reads \x41\101\q\\\"\n\t. Hex 41 and octal 101 both give A, an unknown
    // escape such as \q loses its backslash, and the percent sequences pass through untouched.
    ASSERT_EQ(read("[X]\neng: @E = \"\\x41\\101\\q\\\\\\\"\\n\\t%5.2lf%%\"\n"), 0);
    EXPECT_STREQ(english(0), "AAq\\\"\n\t%5.2lf%%");
}

TEST_F(LanguageFile, Errors) {
    // The line is the one printed with the error; it is compared only for cases that fail.
    struct Case {
        const char* text;
        int status;
        int line;
    };
    const std::string long_join =
        "[X]\neng: @L = \"" + std::string(2000, 'a') + "\" +\n\"" + std::string(1001, 'b') + "\"\n";
    const std::string exact_join =
        "[X]\neng: @L = \"" + std::string(2000, 'a') + "\" +\n\"" + std::string(1000, 'b') + "\"\n";
    std::string many_tags = "[X]\n";
    for (int i = 0; i < 21; ++i)
        many_tags += "t" + std::to_string(10 + i) + ": \"x\"\n";
    std::string twenty_tags = "[X]\n";
    for (int i = 0; i < 20; ++i)
        twenty_tags += "t" + std::to_string(10 + i) + ": \"x\"\n";
    const Case cases[] = {
        {"[X]\neng: @A = \"a\" +\n", TMSG_PARSE_ERROR, 2},
        {"[X]\nengl: @A = \"a\"\n", TMSG_PARSE_ERROR, 2},
        {"[X]\neng: @A \"a\"\n", TMSG_PARSE_ERROR, 2},
        {"[X]\neng: @A = \"a\"\ndeu: @B = \"b\"\n", TMSG_PARSE_ERROR, 3},
        {"[X]\neng: @A = \"a\nb\"\n", TMSG_PARSE_ERROR, 2},
        {"[X]\neng: @A =\n", TMSG_PARSE_ERROR, 2},
        {"/ comment\n", TMSG_PARSE_ERROR, 1},
        {"eng: @A = \"a\"\n", TMSG_INCOMPLETE_ENTRY, 0},
        {"[X]\n", TMSG_INCOMPLETE_ENTRY, 1},
        {long_join.c_str(), TMSG_TEXT_TOO_LONG, 3},
        {exact_join.c_str(), TMSG_OK, 4},
        {many_tags.c_str(), TMSG_TOO_MANY_TAGS, 22},
        {twenty_tags.c_str(), TMSG_OK, 22},
    };
    // The tag list is emptied for each case, so tags of an earlier case cannot count towards the
    // limit of twenty in a later one.
    for (const Case& c : cases) {
        tmsg_list_free(&tags);
        tmsg_list_init(&tags);
        testing::internal::CaptureStdout();
        EXPECT_EQ(read(c.text), c.status) << c.text;
        std::string out = testing::internal::GetCapturedStdout();
        if (c.status != TMSG_OK) {
            // The printed line carries the whole path as it was passed in, unlike the status text.
            EXPECT_NE(
                out.find("Error reading line " + std::to_string(c.line) + " of c:\\language.msg."),
                std::string::npos)
                << c.text << "\n"
                << out;
            EXPECT_EQ(group.count, 0);
            EXPECT_EQ(group.xref, nullptr);
        }
        // A read gives an unsorted group whether it succeeds or fails, so a caller that wants
        // order has to sort afterwards.
        EXPECT_EQ(group.sort_type, TMSG_SORT_NONE);
    }
    EXPECT_EQ(tmsg_read_file("c:\\none.msg", &group, &tags, 0), TMSG_READ_ERROR);
    EXPECT_EQ(tmsg_status_text(TMSG_READ_ERROR), "// Read error, file = none.msg, line = 0");
}

TEST_F(LanguageFile, TagsAreCaseInsensitiveAndMissingEnglishWarns) {
    testing::internal::CaptureStdout();
    // The missing English text is a warning and the read still succeeds. Tags are stored in small
    // letters, and the second German text replaces the first.
    ASSERT_EQ(read("[X]\nENG: @A = \"\"\nDeu: \"a\"\ndeu: \"b\"\n"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "// Warning: English message text is missing, file = language.msg, line = 2\n");
    EXPECT_EQ(tmsg_list_count(&tags), 2);
    EXPECT_STREQ(tmsg_list_item(0, &tags)->text, "eng");
    EXPECT_STREQ(tmsg_list_item(1, &group.xref[0].entry->texts)->text, "b");
}

TEST_F(LanguageFile, TranslationWithOtherConversionsIsNotUsed) {
    testing::internal::CaptureStdout();
    // @COUNT has %s where English has %d, so it is refused. @WIDTH differs only in widths and is
    // used. In @PCT the escape \x25 becomes a percent sign, giving a %n that English lacks, so the
    // comparison must see the text after its escapes are resolved.
    load_main("[X]\neng: @COUNT = \"%d files in %s\"\ndeu: \"%s Dateien in %s\"\n"
              "[Y]\neng: @WIDTH = \"%5d of %-3s\"\ndeu: \"%d von %s\"\n"
              "[Z]\neng: @PCT = \"100%% done\"\ndeu: \"100\\x25n fertig\"\n",
              1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("// Warning: Foreign language format mismatch, file = language.msg, line = 3"),
        std::string::npos);
    EXPECT_STREQ(get_translated_msg("@COUNT"), "%d files in %s");
    EXPECT_STREQ(get_translated_msg("@WIDTH"), "%d von %s");
    EXPECT_STREQ(get_translated_msg("@PCT"), "100%% done");
}

TEST_F(LanguageFile, SortTypes) {
    ASSERT_EQ(read("[X Y]\neng: @B = \"beta\"\ndeu: \"zwei\"\n"
                   "[X]\neng: @A = \"Gamma\"\ndeu: \"eins\"\n"
                   "[X Y Z]\neng: @C = \"alpha\"\n"),
              0);
    // Joins the keys in the present order of xref, so one string shows the whole result of a sort.
    auto keys = [this] {
        std::string s;
        for (int i = 0; i < group.count; ++i)
            s += group.xref[i].key;
        return s;
    };
    tmsg_sort_group(&group, TMSG_SORT_KEY);
    EXPECT_EQ(keys(), "@A@B@C");
    tmsg_sort_group(&group, TMSG_SORT_ENGLISH);
    // The texts order as alpha, beta, Gamma, so case is ignored; by character code the capital G
    // would come first.
    EXPECT_EQ(keys(), "@C@B@A");
    tmsg_sort_group(&group, 1); // missing text counts as empty
    // A sort type that is a number picks a language: C has no German text, then come "eins" for A
    // and "zwei" for B.
    EXPECT_EQ(keys(), "@C@A@B");
    tmsg_sort_group(&group, TMSG_SORT_REFERENCES);
    // The entry with three references comes first, then the one with two, then the one with one.
    EXPECT_EQ(keys(), "@C@B@A");
    EXPECT_EQ(group.sort_type, TMSG_SORT_REFERENCES);
}

TEST(StringList, SetItemFindMoveSort) {
    tmsg_node a{}, b{};
    tmsg_list_free(&a); // never initialised: nothing happens
    tmsg_list_init(&a);
    tmsg_list_init(&b);
    // Setting item 2 of an empty list creates items 0 and 1 with empty texts, so the count becomes
    // 3. Reading past the end gives null and creates nothing.
    ASSERT_EQ(tmsg_list_set_item(2, "c", &a), 0);
    EXPECT_EQ(tmsg_list_count(&a), 3);
    EXPECT_STREQ(tmsg_list_item(0, &a)->text, "");
    EXPECT_EQ(tmsg_list_item(3, &a), nullptr);
    EXPECT_EQ(tmsg_list_find("c", &a), 2);
    EXPECT_EQ(tmsg_list_find("C", &a), -1);
    tmsg_list_set_item(0, "B", &a);
    // A null text is stored as an empty one; it sorts first below and prints as [].
    tmsg_node_set_text(nullptr, tmsg_list_item(1, &a));
    tmsg_list_set_item(0, "a", &b);
    tmsg_list_set_item(1, "b", &b);
    // The nodes change owner: b is left empty and a frees them all at the end.
    tmsg_list_move(&b, &a);
    EXPECT_EQ(tmsg_list_count(&b), 0);
    tmsg_list_sort(&a);
    std::string order;
    // The list is a ring whose head carries no text, so the walk ends on coming back to the head,
    // not at a null.
    for (tmsg_node* n = a.next; n != &a; n = n->next)
        order += std::string("[") + n->text + "]";
    EXPECT_EQ(order, "[][a][B][b][c]");
    tmsg_list_free(&a);
    EXPECT_EQ(tmsg_list_count(&a), 0);
}

TEST(FormatSignature, ComparesArgumentsNotWidths) {
    // Width, precision, flags and %% take no argument and do not count. Length, order and a * do,
    // because they change what is read from the argument list; a lone % at the end also makes a
    // difference.
    EXPECT_EQ(tmsg_format_signature("%5d %-3.1f %%"), tmsg_format_signature("%d %f"));
    EXPECT_NE(tmsg_format_signature("%d"), tmsg_format_signature("%ld"));
    EXPECT_NE(tmsg_format_signature("%d %s"), tmsg_format_signature("%s %d"));
    EXPECT_NE(tmsg_format_signature("%*d"), tmsg_format_signature("%d"));
    EXPECT_NE(tmsg_format_signature("50%"), tmsg_format_signature("50"));
}

TEST(CheckedFormat, ConversionsMustMatchAndFieldsStayBounded) {
    struct Case {
        const char* text;
        const char* builtin;
        bool usable;
    } cases[] = {
        {"Press %s to start", "Press %s to start", true},
        {"Appuyez sur %s", "Press %s to start", true},
        {"%-40s|%5.2f", "%s %f", true},
        {"100%% done %d", "%d", true},
        {"%s%s%s%s%s%s%s%s", "Press %s to start", false},
        {"Line %s", "Line %d", false},
        {"no conversion", "Line %d", false},
        {"%.2147483647f", "%.4f", false},
        {"%2147483647d", "%d", false},
        {"%255d %.255f", "%d %f", true},
        {"%256d", "%d", false},
        {"%99999999999999999999999d", "%d", false},
        {"%1$s", "%s", false},
        {"trailing %", "trailing", false},
    };
    // Widths and precisions up to 255 are accepted and 256 is not. The very long digit string must
    // be refused as well, rather than wrap round to a small number.
    for (const Case& c : cases)
        EXPECT_EQ(tmsg_format_compatible(c.text, c.builtin), c.usable) << c.text;
    EXPECT_FALSE(tmsg_format_compatible(nullptr, "%d"));
}

TEST(CheckedFormat, UnknownKeyOrRefusedTextGivesTheBuiltIn) {
    // Without a language file the key itself comes back: no conversions, so
    // a caller passing an argument gets its own format.
    EXPECT_STREQ(get_translated_format("@NO_SUCH_KEY_FMT", "Value %d"), "Value %d");
    // The unknown text comes back from the lookup as itself. It takes one %d like the built-in
    // format, so it is the one used.
    EXPECT_STREQ(get_translated_format("Plain %d", "Value %d"), "Plain %d");
}
