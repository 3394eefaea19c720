// Message tables read from the language file, and the lookup every operator
// text goes through.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

// String list: circular doubly linked list headed by an anchor whose text is
// null. A node that is in no list links to itself.
struct tmsg_node {
    char* text;
    tmsg_node* next;
    tmsg_node* prev;
};

// One message of the file. texts and comments are indexed by language number
// (0 = English); keys holds the message key at index 0.
struct tmsg_entry {
    tmsg_node keys;
    tmsg_node texts;
    tmsg_node comments;
    tmsg_node references;
    tmsg_node paren_references;
    int section; // 0 needs translation, 1 unused, 2 current; -1 anchor
    tmsg_entry* next;
    tmsg_entry* prev;
};

// Cross-reference row: pointers into the entry's lists, not owned.
struct tmsg_xref {
    const char* key;
    const char* text; // set by tmsg_select_language
    tmsg_entry* entry;
};

struct tmsg_group {
    tmsg_entry anchor;
    tmsg_xref* xref;
    int32_t count;
    int32_t sort_type;
};

constexpr int LANGUAGE_ENG = 0;
constexpr int TMSG_MAX_TEXT = 3000;
constexpr int TMSG_MAX_TAGS = 20;

// Sort types.
constexpr int TMSG_SORT_REFERENCES = -4;
constexpr int TMSG_SORT_NONE = -3;
constexpr int TMSG_SORT_KEY = -2;
constexpr int TMSG_SORT_ENGLISH = -1;

// Status codes of the reader and line classifier.
constexpr int TMSG_OK = 0;
constexpr int TMSG_REFERENCES_LINE = -1;
constexpr int TMSG_SECTION_LINE = -2;
constexpr int TMSG_NO_CONTENT = -3;
constexpr int TMSG_END_OF_FILE = -4;
constexpr int TMSG_READ_ERROR = -5;
constexpr int TMSG_WRITE_ERROR = -6;
constexpr int TMSG_PARSE_ERROR = -7;
constexpr int TMSG_OUT_OF_MEMORY = -8;
constexpr int TMSG_TOO_MANY_TAGS = -9;
constexpr int TMSG_ILLEGAL_CONTROL = -10;
constexpr int TMSG_TEXT_TOO_LONG = -11;
constexpr int TMSG_INCOMPLETE_ENTRY = -12;
constexpr int TMSG_FORMAT_MISMATCH = -13;
constexpr int TMSG_ENGLISH_MISSING = -14;

// The control's tables and language tags.
extern tmsg_group main_tmsgs;
extern tmsg_node main_tmsg_tags;

void tmsg_list_init(tmsg_node* anchor);
void tmsg_list_free(tmsg_node* anchor);
tmsg_node* tmsg_node_new(const char* text);
void tmsg_node_free(tmsg_node* node);
void tmsg_node_insert_after(tmsg_node* node, tmsg_node* position);
void tmsg_node_unlink(tmsg_node* node);
int tmsg_list_find(const char* text, const tmsg_node* anchor);
int tmsg_list_count(const tmsg_node* anchor);
tmsg_node* tmsg_list_item(int index, tmsg_node* anchor);
int tmsg_node_set_text(const char* text, tmsg_node* node);
int tmsg_list_set_item(int index, const char* text, tmsg_node* anchor);
void tmsg_list_move(tmsg_node* source, tmsg_node* destination);
void tmsg_list_sort(tmsg_node* anchor);

tmsg_entry* tmsg_entry_new();
void tmsg_entry_free(tmsg_entry* entry);
void tmsg_entry_insert_after(tmsg_entry* entry, tmsg_entry* position);
void tmsg_entry_unlink(tmsg_entry* entry);
void tmsg_entries_free(tmsg_group* group);

void tmsg_group_init(tmsg_group* group);
int tmsg_build_xref(tmsg_group* group);
// <0, 0, >0 as a sorts before, with, after b under the sort type.
int tmsg_compare_xref(const tmsg_xref* a, const tmsg_xref* b, int sort_type);
void tmsg_sort_group(tmsg_group* group, int sort_type);
void tmsg_group_free(tmsg_group* group);
// Sets every row's current text; a translation whose printf conversions differ
// from the English text's is passed over for the English text.
int tmsg_select_language(int language, tmsg_group* group);

// Empties the group and reads the language file; returns a status above.
int tmsg_read_file(const char* path, tmsg_group* group, tmsg_node* tags, int drop_references);
// Comment line for a status, naming the file and line of the last read.
std::string tmsg_status_text(int status);

// Conversions of a printf format in order ("d", "ls", ...); a '%' that starts
// no known conversion gives "?". Two texts may be used with the same
// arguments when their lists are equal.
std::string tmsg_format_signature(const char* text);
// Widths and precisions above this bound make a format unusable: printing it
// would take unbounded time and memory.
constexpr long TMSG_FIELD_MAX = 255;
// True when `text` takes the arguments of `builtin` (same conversions in the
// same order) and every width and precision it writes is within the bound.
bool tmsg_format_compatible(const char* text, const char* builtin);
// The translated printf format of `key`, checked against `builtin`, the
// program's own English format, which states the conversions the caller
// passes; a text that does not match (also an English line of the language
// file) gives `builtin`.
const char* get_translated_format(const char* key, const char* builtin, const char* unit = "",
                                  int line = 0);

// The text to show for a message key ("@OUT_OF_MEMORY") or an English text.
// unit and line name the caller; the lookup does not use them.
const char* get_translated_msg(const char* text, const char* unit = "", int line = 0);

// The text to show for `key`: the one translation helper every unit calls.
// It hands the calling unit and line to get_translated_msg, which does not
// use them (no log, no message names them).
inline const char* tr(const char* key,
                      const std::source_location where = std::source_location::current()) {
    return get_translated_msg(key, where.file_name(), static_cast<int>(where.line()));
}
