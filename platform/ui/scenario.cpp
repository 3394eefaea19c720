#include "platform/ui/scenario.h"

#include "platform/ui/ui.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct step_t {
    std::string cmd;
    std::vector<std::string> args;
};

struct scenario_t {
    TForm* form = nullptr;
    std::vector<step_t> steps;
    size_t next = 0;
    qint64 step_start = -1;
    QTimer* timer = nullptr;
    bool in_steps = false; // run_steps is on the stack
};

// The program's notes not yet waited for, while a scenario runs, and the
// scenario itself, which a note waited for runs at once.
bool g_running = false;
std::vector<std::string> g_notes;
scenario_t* g_scenario = nullptr;
// The program's key wait: whether it is in a round at rest now, and since
// when it has been so without a break (-1: not at rest).
bool g_key_wait = false;
qint64 g_rest_since = -1;

// Whether the program noted `text`; the notes up to it are then dropped.
bool take_note(const std::string& text) {
    const auto it = std::find(g_notes.begin(), g_notes.end(), text);
    if (it == g_notes.end()) return false;
    g_notes.erase(g_notes.begin(), it + 1);
    return true;
}

qint64 now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int key_code(const std::string& name, int* mods) {
    std::string n = name;
    *mods = 0;
    for (;;) {
        if (n.rfind("ctrl+", 0) == 0) {
            *mods |= UI_QT_CTRL;
            n = n.substr(5);
        } else if (n.rfind("alt+", 0) == 0) {
            *mods |= UI_QT_ALT;
            n = n.substr(4);
        } else if (n.rfind("shift+", 0) == 0) {
            *mods |= UI_QT_SHIFT;
            n = n.substr(6);
        } else
            break;
    }
    if (n.size() >= 2 && (n[0] == 'F' || n[0] == 'f') &&
        std::isdigit(static_cast<unsigned char>(n[1])))
        return Qt::Key_F1 + std::atoi(n.c_str() + 1) - 1;
    if (n == "Esc") return Qt::Key_Escape;
    if (n == "Enter") return Qt::Key_Return;
    if (n == "Tab") return Qt::Key_Tab;
    if (n == "Space") return Qt::Key_Space;
    if (n == "Up") return Qt::Key_Up;
    if (n == "Down") return Qt::Key_Down;
    if (n == "Left") return Qt::Key_Left;
    if (n == "Right") return Qt::Key_Right;
    if (n == "Return") return Qt::Key_Return;
    if (n == "PgUp") return Qt::Key_PageUp;
    if (n == "PgDn") return Qt::Key_PageDown;
    if (n == "Home") return Qt::Key_Home;
    if (n == "End") return Qt::Key_End;
    if (n == "Insert") return Qt::Key_Insert;
    if (n == "Delete") return Qt::Key_Delete;
    if (n == "Backspace") return Qt::Key_Backspace;
    if (n == "Del") return Qt::Key_Delete;
    // A symbol of a key's upper row comes with Shift, as a US keyboard sends it.
    if (n.size() == 1 && std::strchr("!@#$%^&()_{}:\"~|<>?", n[0])) *mods |= UI_QT_SHIFT;
    if (n.size() == 1) return std::toupper(static_cast<unsigned char>(n[0]));
    return 0;
}

// A key goes to the form, or to the input that has the focus in another of
// the program's windows (the message window's input line while it asks).
void send_key(TForm* form, int key, int mods, bool release) {
    QWidget* focus = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == form->widget() || !w->isVisible()) continue;
        QWidget* f = w->focusWidget();
        if (f && f->isVisible()) focus = f;
    }
    if (!focus) {
        ui_inject_key(form, key, mods, release);
        return;
    }
    QString text;
    if (key >= 0x20 && key < 0x7F && !(mods & (UI_QT_CTRL | UI_QT_ALT))) {
        text = QChar(key);
        if (!(mods & UI_QT_SHIFT)) text = text.toLower();
    }
    QKeyEvent e(release ? QEvent::KeyRelease : QEvent::KeyPress, key, Qt::KeyboardModifiers(mods),
                text);
    QApplication::sendEvent(focus, &e);
}

// A left click at a point of the form's 640 by 480 surface, which the form
// keeps at 4:3 in the middle of its window.
void click(TForm* form, double x, double y) {
    QWidget* w = form->widget();
    const double scale = std::min(w->width() / 640.0, w->height() / 480.0);
    const double left = (w->width() - static_cast<int>(640 * scale + 0.5)) / 2;
    const double top = (w->height() - static_cast<int>(480 * scale + 0.5)) / 2;
    const QPointF at(left + x * scale, top + y * scale);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

bool file_contains(const std::string& path, const std::string& text) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str().find(text) != std::string::npos;
}

// Runs the steps that are due; false once the script is done.
bool run_steps(scenario_t& s) {
    while (s.next < s.steps.size()) {
        const step_t& st = s.steps[s.next];
        if (s.step_start < 0) s.step_start = now_ms();
        const qint64 elapsed = now_ms() - s.step_start;
        if (st.cmd == "sleep") {
            if (elapsed < std::atoll(st.args.empty() ? "0" : st.args[0].c_str())) return true;
        } else if (st.cmd == "wait_file" && st.args.size() >= 3) {
            if (!file_contains(st.args[0], st.args[1])) {
                if (elapsed < std::atoll(st.args[2].c_str())) return true;
                std::fprintf(stderr, "scenario: %s never contained \"%s\"\n", st.args[0].c_str(),
                             st.args[1].c_str());
            }
        } else if (st.cmd == "wait_note" && st.args.size() >= 2) {
            if (!take_note(st.args[0])) {
                if (elapsed < std::atoll(st.args[1].c_str())) return true;
                std::fprintf(stderr, "scenario: never noted \"%s\"\n", st.args[0].c_str());
            }
        } else if (st.cmd == "idle" && !st.args.empty()) {
            const qint64 settle = st.args.size() >= 2 ? std::atoll(st.args[1].c_str()) : 200;
            const bool rested = g_key_wait && g_rest_since >= 0 && now_ms() - g_rest_since >= settle;
            if (!rested && elapsed < std::atoll(st.args[0].c_str())) return true;
        } else if (st.cmd == "key" && !st.args.empty()) {
            int mods = 0;
            const int k = key_code(st.args[0], &mods);
            if (k) {
                send_key(s.form, k, mods, false);
                send_key(s.form, k, mods, true);
            } else {
                std::fprintf(stderr, "scenario: unknown key %s\n", st.args[0].c_str());
            }
        } else if ((st.cmd == "press" || st.cmd == "release") && !st.args.empty()) {
            int mods = 0;
            const int k = key_code(st.args[0], &mods);
            if (k)
                send_key(s.form, k, mods, st.cmd == "release");
            else
                std::fprintf(stderr, "scenario: unknown key %s\n", st.args[0].c_str());
        } else if (st.cmd == "click" && st.args.size() >= 2) {
            click(s.form, std::atof(st.args[0].c_str()), std::atof(st.args[1].c_str()));
        } else if (st.cmd == "shot" && !st.args.empty()) {
            if (!s.form->grab_to_file(st.args[0]))
                std::fprintf(stderr, "scenario: cannot save %s\n", st.args[0].c_str());
        } else if (st.cmd == "close") {
            ++s.next;
            s.step_start = -1;
            s.form->close();
            return s.next < s.steps.size();
        } else {
            std::fprintf(stderr, "scenario: unknown step %s\n", st.cmd.c_str());
        }
        // An input starts the wait for rest anew: the program has yet to take it.
        if (st.cmd == "key" || st.cmd == "press" || st.cmd == "release" || st.cmd == "click")
            g_rest_since = -1;
        ++s.next;
        s.step_start = -1;
    }
    return false;
}

} // namespace

void ui_scenario_start(TForm* form, const char* script_path) {
    std::ifstream in(script_path);
    if (!in) {
        std::fprintf(stderr, "scenario: cannot read %s\n", script_path);
        return;
    }
    g_running = true;
    auto* s = new scenario_t; // lives for the run
    s->form = form;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        step_t st;
        if (!(ls >> st.cmd) || st.cmd[0] == '#') continue;
        std::string a;
        while (ls >> std::quoted(a))
            st.args.push_back(a);
        s->steps.push_back(st);
    }
    s->timer = new QTimer();
    s->timer->setInterval(10);
    // A step may run nested event loops (a key that opens a screen): the timer
    // is stopped while a step runs so that it is not re-entered.
    QObject::connect(s->timer, &QTimer::timeout, [s] {
        s->timer->stop();
        s->in_steps = true;
        const bool more = run_steps(*s);
        s->in_steps = false;
        if (more) s->timer->start();
    });
    g_scenario = s;
    s->timer->start();
}

void ui_scenario_start_from_env(TForm* form) {
    const char* path = std::getenv("ZPH10_SCENARIO");
    if (path && *path) ui_scenario_start(form, path);
}

bool ui_scenario_note(const char* text) {
    if (!g_running || !text) return false;
    g_notes.emplace_back(text);
    // The script waits for this note: its next steps run now, before the
    // program goes on, so that the keys they press are waiting when the
    // step looks, however fast the step runs.
    scenario_t* s = g_scenario;
    if (!s || s->in_steps || s->next >= s->steps.size()) return false;
    const step_t& st = s->steps[s->next];
    if (st.cmd != "wait_note" || st.args.empty() || st.args[0] != text) return false;
    s->in_steps = true;
    if (!run_steps(*s)) s->timer->stop();
    s->in_steps = false;
    return true;
}

void ui_scenario_key_wait(bool at_rest) {
    if (!g_running) return;
    g_key_wait = at_rest;
    if (!at_rest) {
        g_rest_since = -1;
        return;
    }
    if (g_rest_since < 0) g_rest_since = now_ms();
    // A script waiting for this rest goes on at once rather than at its
    // timer's next round: typed text goes in as fast as the program takes it.
    scenario_t* s = g_scenario;
    if (!s || s->in_steps || s->next >= s->steps.size() || s->steps[s->next].cmd != "idle")
        return;
    s->in_steps = true;
    if (!run_steps(*s)) s->timer->stop();
    s->in_steps = false;
}
