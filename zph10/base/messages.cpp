/*
 * Reads a language file of translated messages into a group of entries and looks texts up in it.
 * tmsg_read_file runs a line-by-line Reader that appends entries to a ring and, at the end of the
 * file, builds a flat table with one row per entry. Lookups in the main group then need two more
 * steps: tmsg_sort_group must order the table by key, and tmsg_select_language must give each row
 * its text. Rows only borrow pointers into the entries, so they are valid no longer than the
 * group's contents.
 */
#include "zph10/base/messages.h"

#include "zph10/base/os_file.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Zeroed at program start, so xref is null and lookups hand back their own input until a file has
// been read.
tmsg_group main_tmsgs;
tmsg_node main_tmsg_tags;

namespace {

// Null is copied as an empty string, so a null result can only mean that memory ran out. The copy
// is released with free.
char* copy_text(const char* text) {
    if (!text) text = "";
    size_t len = std::strlen(text);
    char* copy = static_cast<char*>(std::malloc(len + 1));
    if (copy) std::memcpy(copy, text, len + 1);
    return copy;
}

// Changes ASCII letters only, whatever the locale; bytes of accented letters pass through as they
// are.
int lower(int c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}
int upper(int c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

// Null compares as an empty text. The loop ends at the first difference, which includes one text
// ending before the other, or when both end together.
int compare_no_case(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        int ca = lower(static_cast<unsigned char>(*a));
        int cb = lower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_key_char(char c) {
    return is_alnum(c) || c == '_';
}
const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// Text of item index, or null when the list is shorter or the item is empty.
const char* item_text(tmsg_node* anchor, int index) {
    tmsg_node* node = tmsg_list_item(index, anchor);
    return (node && node->text && node->text[0]) ? node->text : nullptr;
}

// File name and line of the last read, for the status texts.
std::string last_file_name;
int last_line = 0;

} // namespace

// ---- string lists

void tmsg_list_init(tmsg_node* anchor) {
    // An empty list is an anchor that points at itself. Its null text sets it apart from the
    // nodes, whose text is never null when made by tmsg_node_new.
    anchor->text = nullptr;
    anchor->next = anchor;
    anchor->prev = anchor;
}

void tmsg_list_free(tmsg_node* anchor) {
    // A null next is an anchor that was never initialised, as in zeroed storage, and holds nothing
    // to free.
    if (!anchor || !anchor->next) return;
    assert(anchor->text == nullptr);
    while (anchor->next != anchor) {
        tmsg_node* node = anchor->next;
        tmsg_node_unlink(node);
        tmsg_node_free(node);
    }
}

tmsg_node* tmsg_node_new(const char* text) {
    tmsg_node* node = static_cast<tmsg_node*>(std::malloc(sizeof(tmsg_node)));
    if (!node) return nullptr;
    node->text = copy_text(text);
    if (!node->text) {
        std::free(node);
        return nullptr;
    }
    node->next = node;
    node->prev = node;
    return node;
}

void tmsg_node_free(tmsg_node* node) {
    if (!node) return;
    // Only an unlinked node may be freed; otherwise its neighbours would still point at it.
    assert(node->next == node && node->prev == node);
    std::free(node->text);
    std::free(node);
}

// Passing anchor->prev as the position appends to the end of the list, since the last node is the
// one before the anchor.
void tmsg_node_insert_after(tmsg_node* node, tmsg_node* position) {
    assert(node->next == node && node->prev == node);
    node->next = position->next;
    node->prev = position;
    position->next->prev = node;
    position->next = node;
}

void tmsg_node_unlink(tmsg_node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    // The node points at itself again, which the asserts in the insert and free functions take as
    // the sign of an unlinked node.
    node->next = node;
    node->prev = node;
}

int tmsg_list_find(const char* text, const tmsg_node* anchor) {
    int index = 0;
    for (const tmsg_node* n = anchor->next; n != anchor; n = n->next, ++index)
        if (std::strcmp(n->text, text) == 0) return index;
    return -1;
}

int tmsg_list_count(const tmsg_node* anchor) {
    int count = 0;
    for (const tmsg_node* n = anchor->next; n != anchor; n = n->next)
        ++count;
    return count;
}

tmsg_node* tmsg_list_item(int index, tmsg_node* anchor) {
    if (index < 0) return nullptr;
    for (tmsg_node* n = anchor->next; n != anchor; n = n->next)
        if (index-- == 0) return n;
    return nullptr;
}

int tmsg_node_set_text(const char* text, tmsg_node* node) {
    // The copy is made before the old text is freed, so a failure leaves the node unchanged and
    // the new text may even lie inside the old one.
    char* copy = copy_text(text);
    if (!copy) return TMSG_OUT_OF_MEMORY;
    std::free(node->text);
    node->text = copy;
    return TMSG_OK;
}

int tmsg_list_set_item(int index, const char* text, tmsg_node* anchor) {
    assert(index >= 0);
    // Fills the gap with empty nodes so that an item's position can serve as a language number:
    // setting item 2 of an empty list adds three nodes and then fills the last. item_text reports
    // the empty ones as missing.
    while (tmsg_list_count(anchor) <= index) {
        tmsg_node* node = tmsg_node_new("");
        if (!node) return TMSG_OUT_OF_MEMORY;
        tmsg_node_insert_after(node, anchor->prev);
    }
    return tmsg_node_set_text(text, tmsg_list_item(index, anchor));
}

// Relinks the nodes without copying their texts; their order is kept and the source ends up empty.
void tmsg_list_move(tmsg_node* source, tmsg_node* destination) {
    while (source->next != source) {
        tmsg_node* node = source->next;
        tmsg_node_unlink(node);
        tmsg_node_insert_after(node, destination->prev);
    }
}

void tmsg_list_sort(tmsg_node* anchor) {
    std::vector<tmsg_node*> nodes;
    for (tmsg_node* n = anchor->next; n != anchor; n = n->next)
        nodes.push_back(n);
    // Equal texts keep the order they had in the list because the sort is stable.
    std::stable_sort(nodes.begin(), nodes.end(), [](const tmsg_node* a, const tmsg_node* b) {
        return compare_no_case(a->text, b->text) < 0;
    });
    // All nodes are unlinked before the first is put back, since inserting asserts an unlinked
    // node and the ring must be empty to take the new order.
    for (tmsg_node* n : nodes)
        tmsg_node_unlink(n);
    for (tmsg_node* n : nodes)
        tmsg_node_insert_after(n, anchor->prev);
}

// ---- entries and groups

static void entry_init(tmsg_entry* entry) {
    tmsg_list_init(&entry->keys);
    tmsg_list_init(&entry->texts);
    tmsg_list_init(&entry->comments);
    tmsg_list_init(&entry->references);
    tmsg_list_init(&entry->paren_references);
    entry->section = -1;
    entry->next = entry;
    entry->prev = entry;
}

// The memory comes from malloc and no constructor runs, so entry_init has to set up all five lists
// before anything else touches the entry.
tmsg_entry* tmsg_entry_new() {
    tmsg_entry* entry = static_cast<tmsg_entry*>(std::malloc(sizeof(tmsg_entry)));
    if (entry) entry_init(entry);
    return entry;
}

void tmsg_entry_free(tmsg_entry* entry) {
    if (!entry) return;
    assert(entry->next == entry && entry->prev == entry);
    tmsg_list_free(&entry->keys);
    tmsg_list_free(&entry->texts);
    tmsg_list_free(&entry->comments);
    tmsg_list_free(&entry->references);
    tmsg_list_free(&entry->paren_references);
    std::free(entry);
}

void tmsg_entry_insert_after(tmsg_entry* entry, tmsg_entry* position) {
    assert(entry->next == entry && entry->prev == entry);
    entry->next = position->next;
    entry->prev = position;
    position->next->prev = entry;
    position->next = entry;
}

void tmsg_entry_unlink(tmsg_entry* entry) {
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = entry;
    entry->prev = entry;
}

void tmsg_entries_free(tmsg_group* group) {
    tmsg_entry* anchor = &group->anchor;
    if (!anchor->next) return;
    while (anchor->next != anchor) {
        tmsg_entry* entry = anchor->next;
        tmsg_entry_unlink(entry);
        tmsg_entry_free(entry);
    }
    group->count = 0;
}

void tmsg_group_init(tmsg_group* group) {
    entry_init(&group->anchor);
    group->xref = nullptr;
    group->count = 0;
    group->sort_type = TMSG_SORT_NONE;
}

int tmsg_build_xref(tmsg_group* group) {
    // An existing table would be lost here, so tmsg_group_free must have run before a second
    // build.
    assert(group->xref == nullptr);
    group->sort_type = TMSG_SORT_NONE;
    int count = 0;
    for (tmsg_entry* e = group->anchor.next; e != &group->anchor; e = e->next)
        ++count;
    group->count = count;
    // The extra row keeps the request above zero bytes, so an empty file still gets a table and a
    // null result means only that memory ran out.
    group->xref =
        static_cast<tmsg_xref*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(tmsg_xref)));
    if (!group->xref) return TMSG_OUT_OF_MEMORY;
    int i = 0;
    for (tmsg_entry* e = group->anchor.next; e != &group->anchor; e = e->next, ++i) {
        const char* key = item_text(&e->keys, 0);
        // An entry without a key is known by its English text. The reader refuses entries that
        // have neither, so rows built from a file have a key to compare.
        group->xref[i].key = key ? key : item_text(&e->texts, LANGUAGE_ENG);
        group->xref[i].text = nullptr;
        group->xref[i].entry = e;
    }
    return TMSG_OK;
}

int tmsg_compare_xref(const tmsg_xref* a, const tmsg_xref* b, int sort_type) {
    int result = 0;
    if (sort_type == TMSG_SORT_REFERENCES) {
        int ca = tmsg_list_count(&a->entry->references);
        int cb = tmsg_list_count(&b->entry->references);
        // Entries with more references come first: counts of 5 and 2 give -1.
        if (ca != cb) return ca > cb ? -1 : 1;
    } else if (sort_type == TMSG_SORT_ENGLISH || sort_type >= 0) {
        // Besides the named sort types, a value of zero or more is itself the number of the
        // language to sort by.
        int language = sort_type == TMSG_SORT_ENGLISH ? LANGUAGE_ENG : sort_type;
        result = compare_no_case(item_text(&a->entry->texts, language),
                                 item_text(&b->entry->texts, language));
    }
    if (result != 0) return result;
    assert(a->key && b->key);
    // Ties, and sort types that compare nothing above, are settled by the key. This is byte order,
    // the same that the binary search in get_translated_msg relies on.
    return std::strcmp(a->key, b->key);
}

void tmsg_sort_group(tmsg_group* group, int sort_type) {
    if (group->xref)
        std::stable_sort(group->xref, group->xref + group->count,
                         [sort_type](const tmsg_xref& a, const tmsg_xref& b) {
                             return tmsg_compare_xref(&a, &b, sort_type) < 0;
                         });
    // Recorded for the lookup, which asserts that the table was sorted by key.
    group->sort_type = sort_type;
}

void tmsg_group_free(tmsg_group* group) {
    // The anchor stays a valid ring, so an initialised group can be filled again without another
    // tmsg_group_init.
    tmsg_entries_free(group);
    std::free(group->xref);
    group->xref = nullptr;
    group->count = 0;
    group->sort_type = TMSG_SORT_NONE;
}

// Lists the arguments a format takes, one item each with a comma after it: "%-5d of %s" gives
// "d,s," and "%*ld" gives "*ld,". Two formats with equal signatures take the same arguments in the
// same order. A space counts as a flag, so "100% done" gives "d,".
std::string tmsg_format_signature(const char* text) {
    std::string sig;
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        // "%%" prints a percent sign and takes no argument.
        if (p[1] == '%') {
            ++p;
            continue;
        }
        std::string token;
        ++p;
        // Flags, width, precision and argument positions; only '*' and '$'
        // change which arguments are taken.
        while (*p && std::strchr("-+ #'0123456789.*$I", *p)) {
            if (*p == '*' || *p == '$') token += *p;
            ++p;
        }
        while (*p && std::strchr("hlLqjztH", *p))
            token += *p++;
        token += *p ? *p : '?';
        if (!std::strchr("diouxXcsfeEgGpnDUaAFSCm", token.back())) token.insert(0, "?");
        sig += token;
        sig += ',';
        // The loop's own increment would step past the end of the text.
        if (!*p) break;
    }
    return sig;
}

namespace {

// True when every width and precision written as digits is within the bound.
bool format_fields_bounded(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        ++p;
        while (*p && std::strchr("-+ #'0123456789.*$I", *p)) {
            if (*p >= '0' && *p <= '9') {
                long value = 0;
                while (*p >= '0' && *p <= '9') {
                    // The value stops growing once it is past the bound, so a long run of digits
                    // cannot overflow it.
                    if (value <= TMSG_FIELD_MAX) value = value * 10 + (*p - '0');
                    ++p;
                }
                // An argument position ("%2$d") is not a field width.
                if (*p != '$' && value > TMSG_FIELD_MAX) return false;
                // The pointer already stands behind the digits, and that character may be another
                // flag, so it is looked at afresh.
                continue;
            }
            ++p;
        }
        if (!*p) break;
    }
    return true;
}

} // namespace

bool tmsg_format_compatible(const char* text, const char* builtin) {
    // Without either text nothing can be compared, and get_translated_format then falls back to
    // the built-in one.
    if (!text || !builtin) return false;
    return format_fields_bounded(text) &&
           tmsg_format_signature(text) == tmsg_format_signature(builtin);
}

const char* get_translated_format(const char* key, const char* builtin, const char* unit,
                                  int line) {
    const char* text = get_translated_msg(key, unit, line);
    // A translation that takes other arguments would make printf read the caller's values wrongly.
    // For the built-in "%d of %s" a translation "%s: %d" has the signature "s,d," instead of
    // "d,s,", so the built-in text is returned.
    return tmsg_format_compatible(text, builtin) ? text : builtin;
}

// Gives every row the text to show: the chosen language, else English, else an empty item. The
// table must have been built; its order does not matter, since each row carries its own text.
int tmsg_select_language(int language, tmsg_group* group) {
    assert(language >= 0);
    for (int i = 0; i < group->count; ++i) {
        tmsg_xref& row = group->xref[i];
        const char* english = item_text(&row.entry->texts, LANGUAGE_ENG);
        const char* translated = item_text(&row.entry->texts, language);
        if (translated && english && language != LANGUAGE_ENG &&
            !tmsg_format_compatible(translated, english))
            translated = nullptr; // would be used with the English text's arguments
        if (translated) {
            row.text = translated;
        } else if (english) {
            row.text = english;
        } else if (tmsg_list_set_item(language, "", &row.entry->texts) == TMSG_OK) {
            // An empty text makes get_translated_msg pass the row over, so the caller sees what it
            // asked for instead of a blank message.
            row.text = tmsg_list_item(language, &row.entry->texts)->text;
        } else {
            // Reached only when memory ran out while adding the empty item.
            row.text = row.key;
        }
    }
    return group->count;
}

// ---- reader

std::string tmsg_status_text(int status) {
    const char* format = nullptr;
    switch (status) {
    case TMSG_OK:
        return "// OK";
    case TMSG_OUT_OF_MEMORY:
        return "// Out of Memory";
    case TMSG_READ_ERROR:
        format = "// Read error, file = %s, line = %d";
        break;
    case TMSG_WRITE_ERROR:
        format = "// Write error, file = %s, line = %d";
        break;
    case TMSG_PARSE_ERROR:
        format = "// Parse error, file = %s, line = %d";
        break;
    case TMSG_TOO_MANY_TAGS:
        format = "// Too many language tags, file = %s, line = %d";
        break;
    case TMSG_ILLEGAL_CONTROL:
        format = "// Illegal control character, file = %s, line = %d";
        break;
    case TMSG_TEXT_TOO_LONG:
        format = "// Text too long, file = %s, line = %d";
        break;
    case TMSG_INCOMPLETE_ENTRY:
        format = "// Incomplete Message Entry, file = %s, line = %d";
        break;
    case TMSG_FORMAT_MISMATCH:
        format = "// Warning: Foreign language format mismatch, file = %s, line = %d";
        break;
    case TMSG_ENGLISH_MISSING:
        format = "// Warning: English message text is missing, file = %s, line = %d";
        break;
    default:
        return "";
    }
    char buf[1200];
    // File name and line come from the shared state of the last read or warning, so the text
    // should be fetched before another file is read.
    std::snprintf(buf, sizeof buf, format, last_file_name.c_str(), last_line);
    return buf;
}

namespace {

// Holds the state of one pass over a file. At most one entry is open at a time: a reference list
// or a second English line closes it and opens the next, and lines of other languages add to the
// open one.
struct Reader {
    FILE* file = nullptr;
    tmsg_group* group = nullptr;
    tmsg_node* tags = nullptr;
    int drop_references = 0;
    int line = 0;
    // The section of entries that follow, as an index into NAMES in section_line; a file without
    // section lines has everything in "CURRENT".
    int section = 2;
    tmsg_entry* entry = nullptr;
    bool entry_has_english = false;
    // Lets reference lists on consecutive lines share one entry. A blank or comment line between
    // them resets it, so the second list opens a new entry.
    bool previous_was_references = false;
    std::vector<int> text_lines; // line of each language's text in the entry
    char buf[TMSG_MAX_TEXT + 2];

    // One line as fgets with room for 3000 characters reads it, cut at the
    // first carriage return or line feed. False at the end of the file.
    bool read_line() {
        if (!std::fgets(buf, sizeof buf - 1, file)) return false;
        ++line;
        buf[std::strcspn(buf, "\r\n")] = '\0';
        return true;
    }

    void warn(int status, int at_line) {
        last_line = at_line;
        std::printf("%s\n", tmsg_status_text(status).c_str());
    }

    int complete_entry() {
        // Nothing is open before the first entry, nor at the end of a file without entries.
        if (!entry) return TMSG_OK;
        // tmsg_build_xref needs one of the two as the row's key.
        if (!item_text(&entry->keys, 0) && !item_text(&entry->texts, LANGUAGE_ENG))
            return TMSG_INCOMPLETE_ENTRY;
        if (drop_references) {
            tmsg_list_free(&entry->references);
            tmsg_list_free(&entry->paren_references);
        } else {
            tmsg_list_sort(&entry->references);
            tmsg_list_sort(&entry->paren_references);
        }
        if (const char* english = item_text(&entry->texts, LANGUAGE_ENG)) {
            std::string sig = tmsg_format_signature(english);
            for (int lang = 1; lang < static_cast<int>(text_lines.size()); ++lang) {
                const char* text = item_text(&entry->texts, lang);
                // Only a warning: the text stays in the entry, and tmsg_select_language later
                // shows the English one in its place.
                if (text && tmsg_format_signature(text) != sig)
                    warn(TMSG_FORMAT_MISMATCH, text_lines[static_cast<size_t>(lang)]);
            }
        }
        // The entry is only closed here; it stays linked in the group, which owns it.
        entry = nullptr;
        return TMSG_OK;
    }

    int start_entry() {
        entry = tmsg_entry_new();
        if (!entry) return TMSG_OUT_OF_MEMORY;
        entry->section = section;
        // Linked in before it is filled, so that an entry left half read by an error is freed
        // together with the group.
        tmsg_entry_insert_after(entry, group->anchor.prev);
        group->count++;
        entry_has_english = false;
        text_lines.clear();
        return TMSG_OK;
    }

    // Splits a list such as "[abc, (def)]" at blanks and commas, storing ABC among the plain
    // references and DEF, without its parentheses, among the others. A missing closing bracket is
    // accepted: the list then ends with the line.
    int references_line(const char* p) {
        if (!previous_was_references) {
            int status = complete_entry();
            if (status == TMSG_OK) status = start_entry();
            if (status != TMSG_OK) return status;
        }
        ++p; // '['
        while (*p && *p != ']') {
            while (is_blank(*p) || *p == ',')
                ++p;
            const char* start = p;
            while (*p && *p != ']' && !is_blank(*p) && *p != ',')
                ++p;
            std::string item(start, p);
            tmsg_node* list = &entry->references;
            if (item.size() >= 2 && item.front() == '(' && item.back() == ')') {
                item = item.substr(1, item.size() - 2);
                list = &entry->paren_references;
            }
            // A comma before the closing bracket, or "()", leaves nothing to store.
            if (item.empty()) continue;
            if (item.size() > TMSG_MAX_TEXT) item.resize(TMSG_MAX_TEXT);
            for (char& c : item)
                c = static_cast<char>(upper(static_cast<unsigned char>(c)));
            tmsg_node* node = tmsg_node_new(item.c_str());
            if (!node) return TMSG_OUT_OF_MEMORY;
            tmsg_node_insert_after(node, list->prev);
        }
        return TMSG_OK;
    }

    // "{ unused }" selects section 1: blanks around the name and its case are ignored. An unknown
    // name or a missing brace leaves the section as it was.
    void section_line(const char* p) {
        const char* close = std::strchr(p, '}');
        if (!close) return;
        std::string name(p + 1, close);
        size_t a = name.find_first_not_of(" \t");
        size_t b = name.find_last_not_of(" \t");
        name = a == std::string::npos ? "" : name.substr(a, b - a + 1);
        static const char* const NAMES[] = {"NEEDS TRANSLATION", "UNUSED", "CURRENT"};
        for (int id = 0; id < 3; ++id)
            if (compare_no_case(name.c_str(), NAMES[id]) == 0) section = id;
    }

    // A quoted string at p (which points at the opening quote); appends the
    // decoded text and returns the position after the closing quote, or null.
    static const char* quoted_string(const char* p, std::string& out) {
        ++p;
        while (*p && *p != '"') {
            if (*p != '\\') {
                out += *p++;
                continue;
            }
            ++p;
            char c = *p;
            // Checked before the search below, because strchr would also find the terminator. A
            // backslash at the end of the line makes the string invalid.
            if (!c) return nullptr;
            const char* controls = std::strchr("abfnrtv", c);
            if (controls) {
                static const char CODES[] = {'\a', '\b', '\f', '\n', '\r', '\t', '\v'};
                // CODES runs parallel to the letters: 'n' is at position 3, where the line feed
                // stands. The two must be changed together.
                out += CODES[controls - "abfnrtv"];
                ++p;
            } else if (c == 'x' && std::isxdigit(static_cast<unsigned char>(p[1]))) {
                unsigned value = 0;
                ++p;
                while (std::isxdigit(static_cast<unsigned char>(*p))) {
                    int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0'
                                                                         : lower(*p) - 'a' + 10;
                    // Any number of hex digits is taken and only the low byte kept: "\x1234" gives
                    // 0x34.
                    value = (value * 16 + static_cast<unsigned>(d)) & 0xFFu;
                    ++p;
                }
                out += static_cast<char>(value);
            } else if (c >= '0' && c <= '7') {
                unsigned value = 0;
                // Stops after three digits, so "\1012" is the letter A followed by the digit 2.
                for (int i = 0; i < 3 && *p >= '0' && *p <= '7'; ++i)
                    value = value * 8 + static_cast<unsigned>(*p++ - '0');
                out += static_cast<char>(value & 0xFFu);
            } else {
                // Any other character stands for itself, which is how an escaped quote or
                // backslash gets into a text.
                out += c;
                ++p;
            }
        }
        if (*p != '"') return nullptr;
        return p + 1;
    }

    int language_line(const char* p) {
        // A text joined over several lines is reported at the line it began on.
        int start_line = line;
        // The tests run from left to right and stop at the end of the text, so a line shorter than
        // three characters is not read past.
        if (!is_alnum(p[0]) || !is_alnum(p[1]) || !is_alnum(p[2])) return TMSG_PARSE_ERROR;
        char tag[4] = {static_cast<char>(lower(p[0])), static_cast<char>(lower(p[1])),
                       static_cast<char>(lower(p[2])), '\0'};
        p = skip_blanks(p + 3);
        if (*p != ':') return TMSG_PARSE_ERROR;
        p = skip_blanks(p + 1);

        // A tag's place in the list is its language number, used as the index into texts, comments
        // and text_lines. With two tags known, a new one becomes language 2.
        int language = tmsg_list_find(tag, tags);
        if (language < 0) {
            if (tmsg_list_count(tags) >= TMSG_MAX_TAGS) return TMSG_TOO_MANY_TAGS;
            tmsg_node* node = tmsg_node_new(tag);
            if (!node) return TMSG_OUT_OF_MEMORY;
            tmsg_node_insert_after(node, tags->prev);
            language = tmsg_list_count(tags) - 1;
        }

        std::string key;
        bool has_key = false;
        if (*p == '@') {
            // Only the English line names the entry, in the form @NAME = "text".
            if (language != LANGUAGE_ENG) return TMSG_PARSE_ERROR;
            const char* start = p++;
            while (is_key_char(*p))
                ++p;
            // The '@' is kept as part of the key, and get_translated_msg tells keys from plain
            // texts by it.
            key.assign(start, p);
            has_key = true;
            p = skip_blanks(p);
            if (*p != '=') return TMSG_PARSE_ERROR;
            p = skip_blanks(p + 1);
        }

        std::string text, comment;
        bool has_comment = false;
        // Each turn takes one quoted string; a '+' after it means that the text goes on with a
        // string on the next line. A comment may follow either form, and comments of joined lines
        // are put together with a space between them.
        for (;;) {
            if (*p != '"') return TMSG_PARSE_ERROR;
            p = quoted_string(p, text);
            if (!p) return TMSG_PARSE_ERROR;
            if (text.size() > TMSG_MAX_TEXT) return TMSG_TEXT_TOO_LONG;
            p = skip_blanks(p);
            bool joined = *p == '+';
            if (joined) p = skip_blanks(p + 1);
            if (p[0] == '/' && p[1] == '/') {
                if (has_comment) comment += ' ';
                comment += p + 2;
                if (comment.size() > TMSG_MAX_TEXT) comment.resize(TMSG_MAX_TEXT);
                has_comment = true;
            }
            if (!joined) break;
            if (!read_line()) return TMSG_PARSE_ERROR;
            // read_line has overwritten the buffer that p pointed into, so p must start again from
            // its beginning.
            p = skip_blanks(buf);
        }

        // Grouping into entries.
        if (language == LANGUAGE_ENG && entry && entry_has_english) {
            // A second English line begins a new entry even without a reference list before it.
            int status = complete_entry();
            if (status != TMSG_OK) {
                // The fault lies in the earlier entry, so the count goes back to where this line
                // began; tmsg_read_file then reports the line before it.
                line = start_line;
                return status;
            }
            if ((status = start_entry()) != TMSG_OK) return status;
        }
        // The first entry has to be opened by a reference list; a language line ahead of it is an
        // error.
        if (!entry) return TMSG_INCOMPLETE_ENTRY;
        // Set for an empty text as well, so the next English line still starts a new entry.
        if (language == LANGUAGE_ENG) entry_has_english = true;

        if (has_key && tmsg_list_set_item(0, key.c_str(), &entry->keys) != TMSG_OK)
            return TMSG_OUT_OF_MEMORY;
        // An empty text is not stored, so the language counts as missing. For English this is only
        // a warning, because a key can still identify the entry.
        if (!text.empty()) {
            if (tmsg_list_set_item(language, text.c_str(), &entry->texts) != TMSG_OK)
                return TMSG_OUT_OF_MEMORY;
            if (text_lines.size() <= static_cast<size_t>(language))
                text_lines.resize(static_cast<size_t>(language) + 1, 0);
            text_lines[static_cast<size_t>(language)] = start_line;
        } else if (language == LANGUAGE_ENG) {
            warn(TMSG_ENGLISH_MISSING, start_line);
        }
        if (has_comment &&
            tmsg_list_set_item(language, comment.c_str(), &entry->comments) != TMSG_OK)
            return TMSG_OUT_OF_MEMORY;
        return TMSG_OK;
    }

    // Decides by the first character that is not blank what a line is, and stops at the first
    // error. The table is built only after the last entry has been accepted.
    int run() {
        for (;;) {
            if (!read_line()) {
                ++line; // the end of the file counts as the line after the last
                int status = complete_entry();
                return status != TMSG_OK ? status : tmsg_build_xref(group);
            }
            const char* p = skip_blanks(buf);
            int status = TMSG_OK;
            bool references = false;
            if (*p == '\0') {
            } else if (*p == '/') {
                if (p[1] != '/') status = TMSG_PARSE_ERROR;
            } else if (*p == '{') {
                section_line(p);
            } else if (*p == '[') {
                status = references_line(p);
                references = true;
            } else {
                status = language_line(p);
            }
            if (status != TMSG_OK) return status;
            // Set after blank, comment and section lines too, which is what separates two
            // reference lists.
            previous_was_references = references;
        }
    }
};

} // namespace

// Replaces the group's contents; pointers obtained from it earlier are invalid from here on, even
// if the read fails. The tags are not cleared, so languages already known keep their numbers. On
// success the caller still has to choose the language and sort.
int tmsg_read_file(const char* path, tmsg_group* group, tmsg_node* tags, int drop_references) {
    tmsg_group_free(group);
    // A zeroed group has no ring yet, and appending the first entry needs one.
    if (!group->anchor.next) tmsg_group_init(group);
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    last_file_name = base;
    last_line = 0;

    Reader reader;
    reader.group = group;
    reader.tags = tags;
    reader.drop_references = drop_references;
    reader.file = osi_fopen(path, "r");
    int status = TMSG_READ_ERROR;
    if (reader.file) {
        status = reader.run();
        // fgets ends the loop alike for the end of the file and for a failed read, so without this
        // check a file read in part would pass as complete.
        if (std::ferror(reader.file)) status = TMSG_READ_ERROR;
        osi_fclose(reader.file);
    }
    last_line = reader.line;
    // An incomplete entry is noticed only one line late, at the line that follows it or at the end
    // of the file.
    if (status == TMSG_INCOMPLETE_ENTRY) last_line = reader.line - 1;
    if (status != TMSG_OK) {
        std::printf("Error reading line %d of %s.\n", last_line, path);
        // No half-read group is left behind: without a table, lookups in the main group return
        // their input.
        tmsg_group_free(group);
    }
    group->sort_type = TMSG_SORT_NONE;
    return status;
}

// ---- lookup

const char* get_translated_msg(const char* text, const char* /*unit*/, int /*line*/) {
    // The result belongs to the group or is the caller's own pointer, so it must not be freed. It
    // is never null.
    if (!text) return "";
    tmsg_group* group = &main_tmsgs;
    if (!group->xref) return text;
    assert(group->sort_type == TMSG_SORT_KEY);
    tmsg_xref* end = group->xref + group->count;
    // Finds the first row whose key is not below the text; that covers keys and those English
    // texts that serve as the key of their entry.
    tmsg_xref* row =
        std::lower_bound(group->xref, end, text, [](const tmsg_xref& r, const char* t) {
            return std::strcmp(r.key, t) < 0;
        });
    if (row != end && std::strcmp(row->key, text) == 0 && row->text && row->text[0])
        return row->text;
    // The slower pass over all rows finds an English text whose entry has a key of its own: asked
    // for "Stop", it returns the translation of an entry keyed "@STOP". For a key it still helps
    // when the first of several equal keys has an empty text.
    bool is_key = text[0] == '@';
    for (row = group->xref; row != end; ++row) {
        if (!row->text || !row->text[0]) continue;
        if (is_key) {
            if (std::strcmp(row->key, text) == 0) return row->text;
        } else {
            const char* english = item_text(&row->entry->texts, LANGUAGE_ENG);
            if (english && std::strcmp(english, text) == 0) return row->text;
        }
    }
    // Untranslated texts are shown as the program wrote them.
    return text;
}
