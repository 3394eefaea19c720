// Keeps the ways up in the port records: no unit of zph10/ holds a changeable
// function pointer (or std::function) at namespace scope, where a lower layer
// could be made to call a higher one, or a test could swap code, behind the
// port records' backs. Constant tables of handlers are fine; tests are exempt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The text without comments, string and character literals (their contents
// could hold braces or semicolons).
std::string code_only(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c == '/' && next == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            out += '\n';
        } else if (c == '/' && next == '*') {
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') out += '\n';
                ++i;
            }
            ++i;
        } else if (c == '#' && (out.empty() || out.find_last_not_of(" \t") == std::string::npos ||
                                out[out.find_last_not_of(" \t")] == '\n')) {
            // A preprocessor line (with its continuations) is no statement.
            while (i < text.size() && !(text[i] == '\n' && text[i - 1] != '\\'))
                ++i;
            out += '\n';
        } else if (c == '"' || c == '\'') {
            const bool raw = c == '"' && i > 0 && text[i - 1] == 'R';
            if (raw) {
                const size_t open = text.find('(', i);
                const std::string close = ")" + text.substr(i + 1, open - i - 1) + "\"";
                const size_t end = text.find(close, open);
                i = end == std::string::npos ? text.size() : end + close.size() - 1;
            } else {
                for (++i; i < text.size() && text[i] != c; ++i)
                    if (text[i] == '\\') ++i;
            }
            out += "0";
        } else {
            out += c;
        }
    }
    return out;
}

// Names declared as function-pointer types (`using N = R (*)(...)`,
// `typedef R (*N)(...)`).
void collect_aliases(const std::string& code, std::set<std::string>* names) {
    static const std::regex using_alias(R"(\busing\s+(\w+)\s*=[^;]*\(\s*\*\s*\)\s*\()");
    static const std::regex typedef_alias(R"(\btypedef\s[^;]*\(\s*\*\s*(\w+)\s*\)\s*\()");
    for (const std::regex* r : {&using_alias, &typedef_alias})
        for (std::sregex_iterator m(code.begin(), code.end(), *r), end; m != end; ++m)
            names->insert((*m)[1].str());
}

// Whether the declarator holds `(*name)(` or `(*name[N])(` outside every
// parenthesis: a pointer variable, not a parameter of a function.
bool pointer_declarator(const std::string& d) {
    int depth = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (d[i] == '(') {
            if (depth == 0) {
                static const std::regex head(R"(^\( ?\* ?(const )?\w+ ?(\[[^\]]*\] ?)?\) ?\()");
                std::smatch m;
                const std::string rest = d.substr(i);
                if (std::regex_search(rest, m, head)) return m[1].matched == false;
            }
            ++depth;
        } else if (d[i] == ')') {
            --depth;
        }
    }
    return false;
}

// A variable of one of the alias types: `[static] alias name[N]`.
std::regex alias_variable(const std::set<std::string>& aliases) {
    std::string names;
    for (const std::string& alias : aliases)
        names += (names.empty() ? "" : "|") + alias;
    return std::regex("^((static|extern|inline|thread_local) )*(" + names +
                      R"() \**\w+ ?(\[[^\]]*\])?$)");
}

// Whether one namespace-scope statement declares a changeable function
// pointer variable.
bool declares_hook(const std::string& text, const std::regex& alias_var) {
    static const std::regex blanks(R"(\s+)");
    static const std::regex skipped(R"(^(using|typedef|template|friend|static_assert|return)\b)");
    static const std::regex function_object(
        R"(^((static|extern|inline) )*(std::)?function ?<.*> ?\w+$)");
    std::string statement = std::regex_replace(text, blanks, " ");
    const size_t first = statement.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    statement.erase(0, first);
    if (std::regex_search(statement, skipped)) return false;
    // Before the initialiser: the declarator alone.
    std::string declarator = statement.substr(0, statement.find('='));
    while (!declarator.empty() && declarator.back() == ' ')
        declarator.pop_back();
    return pointer_declarator(declarator) || std::regex_search(declarator, function_object) ||
           std::regex_search(declarator, alias_var);
}

std::string one_line(const std::string& text) {
    static const std::regex blanks(R"(\s+)");
    return std::regex_replace(text, blanks, " ");
}

// The namespace-scope statements of a unit that declare changeable hooks.
std::vector<std::string> hooks_in(const std::string& text, const std::regex& alias_var) {
    const std::string code = code_only(text);
    std::vector<std::string> found;
    // Braces of namespaces are walked through; any other brace (a function,
    // a class, an initialiser) is skipped to its end.
    int skip_depth = 0;
    std::string statement;
    for (char c : code) {
        if (skip_depth > 0) {
            if (c == '{') ++skip_depth;
            if (c == '}') --skip_depth;
            if (skip_depth == 0) statement.clear();
            continue;
        }
        if (c == '{') {
            static const std::regex opens_namespace(R"(\bnamespace\b|\bextern\s*0\s*$)");
            if (!std::regex_search(statement, opens_namespace)) {
                // An initialiser: the declaration before it counts.
                if (statement.find('=') != std::string::npos && declares_hook(statement, alias_var))
                    found.push_back(one_line(statement));
                skip_depth = 1;
            }
            statement.clear();
        } else if (c == '}') {
            statement.clear(); // a namespace ends
        } else if (c == ';') {
            if (declares_hook(statement, alias_var))
                found.push_back(one_line(statement));
            statement.clear();
        } else {
            statement += c;
        }
    }
    return found;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(PortGlobals, TheScanFindsHooksAndPassesTablesAndMembers) {
    const std::regex aliases = alias_variable({"handler_fn"});
    struct Case {
        const char* code;
        size_t hooks;
    } cases[] = {
        {"namespace { void (*g_hook)() = nullptr; }", 1},
        {"int (*g_answer)(const char* const* lines, int count);", 1},
        {"extern void (*g_up)(int);", 1},
        {"namespace a { namespace b { handler_fn g_handler = nullptr; } }", 1},
        {"std::function<void()> g_callback;", 1},
        {"static bool (*g_cancel)() = nullptr;\nvoid f() { g_cancel = nullptr; }", 1},
        {"struct ports { void (*up)() = nullptr; };", 0},
        {"class T { int (*f)(int); };", 0},
        {"void call(void (*cb)(int), int n) { void (*local)(int) = cb; local(n); }", 0},
        {"const handler_fn TABLE[] = {nullptr, nullptr};", 0},
        {"void (*const FIXED)() = nullptr;", 0},
        {"using handler_fn = void (*)(int);", 0},
        {"// void (*g_old)() = nullptr;\n", 0},
        {"const char* TEXT = \"void (*g)();\";", 0},
        {"void install(void (*cb)(int));\nhandler_fn make_handler(int);", 0},
        {"std::function<void()> make_callback();", 0},
        {"#define HOOK(n) void (*n)()\nint x;", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hooks_in(c.code, aliases).size(), c.hooks) << c.code;
}

TEST(PortGlobals, NoUnitHoldsAChangeableFunctionPointerOutsideAPortRecord) {
    const fs::path top = fs::path(ZPH_SOURCE_DIR) / "zph10";
    std::vector<fs::path> units;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const auto ext = entry.path().extension();
        const std::string rel = fs::relative(entry.path(), top).generic_string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        if (rel.find("tests/") != std::string::npos) continue;
        units.push_back(entry.path());
    }
    ASSERT_GT(units.size(), 100u);
    std::set<std::string> aliases;
    for (const fs::path& p : units)
        collect_aliases(code_only(read_all(p)), &aliases);
    const std::regex alias_var = alias_variable(aliases);
    std::ostringstream report;
    for (const fs::path& p : units)
        for (const std::string& hook : hooks_in(read_all(p), alias_var))
            report << fs::relative(p, top).generic_string() << ": " << hook << "\n";
    EXPECT_EQ(report.str(), "");
}
