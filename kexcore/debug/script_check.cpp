// kexcore/debug/script_check.cpp - checks a script and its includes without running it: the
// balance of structures and of #DefineFunction blocks, GoTo and GoSub targets, calls of names
// that are no function, and the argument counts of calls. Each problem goes to the host in the
// console error form "file(line): error NNNN: text".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/keywords.h"
#include "debug/debugging.h"
#include "frame/errors.h"
#include "frame/loading.h"
#include "frame/messages.h"
#include "frame/pump.h"
#include "frame/source_lines.h"
#include "frame/statements.h"
#include "frame/user_functions.h"

namespace kex::debug {

namespace {

constexpr uint16_t kErrNotClosed = 1860;     // a structure still open at the end of the script
constexpr uint16_t kErrLabelMissing = 3033;  // GoTo label not found
constexpr uint16_t kErrUndefined = 3052;     // uninitialized variable or undefined function
constexpr uint16_t kErrArgumentCount = 3066; // wrong number of arguments

// ASCII-only lowering: bytes of 128 and above pass unchanged. Every name comparison in the checker
// goes through it.
std::string lower(const std::string& s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// Bytes of 128 and above count as name characters, so names written in a multibyte code page stay
// whole.
bool nameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 128;
}

// The statement's text with strings and %name% references blanked, so that names inside them
// are not taken for calls.
std::string codeOnly(const std::string& line) {
    // Quoted spans are blanked but keep a quote at each end. A string therefore still counts as
    // one argument, while commas, semicolons and parentheses inside it are ignored: Message("a;b",
    // x) becomes Message("   ", x). A %name% span is blanked entirely. An unclosed quote blanks
    // the rest of the line, and a ';' outside quotes cuts off what follows.
    std::string out(line);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == ';') {
            out.erase(i);
            break;
        }
        if (c == '"' || c == '\'' || c == '`' || c == '%') {
            const std::size_t close = out.find(c, i + 1);
            const std::size_t end = close == std::string::npos ? out.size() : close + 1;
            for (std::size_t j = i; j < end; ++j)
                out[j] = ' ';
            if (c != '%')
                out[i] = out[end - 1] = '"';
            i = end - 1;
        }
    }
    return out;
}

// Skips leading blanks and tabs and returns the following run of name characters in lower case,
// with `after` set just past it. The word is empty when the first other character is not a name
// character.
std::string firstWordOf(const std::string& s, std::size_t* after) {
    std::size_t p = 0;
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
        ++p;
    std::size_t e = p;
    while (e < s.size() && nameChar(s[e]))
        ++e;
    *after = e;
    return lower(s.substr(p, e - p));
}

bool blankFrom(const std::string& s, std::size_t at) {
    for (std::size_t i = at; i < s.size(); ++i)
        if (s[i] != ' ' && s[i] != '\t')
            return false;
    return true;
}

// Arguments of the call whose '(' stands at `open`: -1 when the parenthesis is not closed.
int argumentCount(const std::string& s, std::size_t open) {
    int depth = 0, commas = 0;
    bool any = false;
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '(' || c == '[') {
            if (depth == 1)
                any = true;
            ++depth;
        } else if (c == ')' || c == ']') {
            if (--depth == 0)
                return any ? commas + 1 : 0;
        } else if (depth == 1) {
            if (c == ',')
                commas++, any = true;
            else if (c != ' ' && c != '\t')
                any = true;
        }
    }
    return -1;
}

// A line as frame::readLine delivered it. offset is the position readLine reported, which report
// later hands to findSourceLine to name the file and line.
struct Line {
    uint32_t offset;
    std::string text; // without leading blanks
};

struct Function {
    // The argument count of the definition's parameter list. It is -1 when the parenthesis is not
    // closed, which turns off the count check for calls of that function.
    int params;
};

struct Frame {
    std::string kind; // "if", "while", "for", "switch"
    // Offset of the line that opened the structure, where it is reported if it is never closed.
    uint32_t offset;
};

class Checker {
  public:
    Checker(BDS* bds, const char* path, const char* text, uint32_t length)
        : bds_(bds), path_(path), text_(text), length_(length) {}

    // collect reads every line before check starts, so labels and functions defined further down
    // are already known when earlier lines are checked.
    int run() {
        readLines();
        collect();
        check();
        return problems_;
    }

  private:
    void readLines() {
        uint32_t read = 0, at = 0;
        char buffer[kLineSize];
        uint16_t pending = 0;
        // The counters and pending word are carried from call to call, and reading ends when
        // readLine returns false.
        while (frame::readLine(text_, length_, &read, &at, buffer, &pending))
            lines_.push_back(Line{at, buffer});
    }

    void report(uint32_t offset, uint16_t code, const std::string& detail) {
        frame::SourceLine where{};
        char lineText[kLineSize];
        // Maps the offset back to a file and line. Because includes are expanded into the text,
        // the file shown can differ from path_.
        frame::findSourceLine(text_, length_, offset, path_, 1, &where, lineText);
        char head[kPathSize + 64];
        std::snprintf(head, sizeof head,
                      "%s(%lu): error %u: ", frame::displayPath(where.file).c_str(),
                      static_cast<unsigned long>(where.line), static_cast<unsigned>(code));
        // The message is followed by the offending line, indented four spaces with trailing blanks
        // and CRs trimmed, and then by the detail when there is one. Each call adds one to the
        // count that run returns.
        std::string out = head + frame::messageText(bds_, code) + "\n";
        std::string shown(lineText);
        while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\r'))
            shown.pop_back();
        out += "    " + shown + "\n";
        if (!detail.empty())
            out += "    " + detail + "\n";
        frame::consoleErrorToHost(bds_, out.c_str());
        ++problems_;
    }

    static bool isDirective(const std::string& t, const char* word) {
        const std::size_t n = std::strlen(word);
        // Case-insensitive prefix test that also requires a non-name character or the end after
        // the word, so #DefineFunctionX is not taken for #DefineFunction. `word` must be given in
        // lower case.
        return t.size() >= n && lower(t.substr(0, n)) == word && (t.size() == n || !nameChar(t[n]));
    }

    // Statement text of a line (after a label), or empty for comments and labels alone.
    static std::string statementOf(const std::string& t) {
        // A label ends at the first blank, tab or ';'. What follows, leading blank included, is
        // the statement; firstWordOf skips that blank.
        if (t.empty() || t[0] == ';')
            return std::string();
        if (t[0] != ':')
            return t;
        std::size_t p = 1;
        while (p < t.size() && t[p] != ' ' && t[p] != '\t' && t[p] != ';')
            ++p;
        return t.substr(p);
    }

    // First pass: labels, functions with their parameter counts, assigned names.
    void collect() {
        for (const Line& line : lines_) {
            const std::string& t = line.text;
            // Labels are collected from every line, inside function definitions too, so GoTo
            // targets are checked against the whole expanded script.
            if (!t.empty() && t[0] == ':') {
                std::size_t e = 1;
                while (e < t.size() && t[e] != ' ' && t[e] != '\t' && t[e] != ';')
                    ++e;
                labels_.insert(lower(t.substr(1, e - 1)));
            }
            if (isDirective(t, "#definefunction") || isDirective(t, "#definesubroutine")) {
                const std::size_t space = t.find_first_of(" \t");
                const std::size_t open = t.find('(');
                // The name lies between the first blank and '('. A line where '(' is missing or
                // comes before any blank records no function.
                if (space == std::string::npos || open == std::string::npos || open < space)
                    continue;
                std::string name = t.substr(space, open - space);
                name.erase(0, name.find_first_not_of(" \t"));
                name.erase(name.find_last_not_of(" \t") + 1);
                // A later definition of the same name replaces the earlier count.
                functions_[lower(name)] = Function{argumentCount(t, open)};
                // Parameters are assigned when the function is called.
                std::size_t p = open + 1;
                // Every run of name characters after '(' is taken as a parameter, so a parameter
                // name followed by parentheses is not reported as undefined.
                while (p < t.size()) {
                    while (p < t.size() && !nameChar(t[p]))
                        ++p;
                    std::size_t e = p;
                    while (e < t.size() && nameChar(t[e]))
                        ++e;
                    if (e > p)
                        assigned_.insert(lower(t.substr(p, e - p)));
                    p = e;
                }
                continue;
            }
            const std::string code = codeOnly(statementOf(t));
            // "name =" (not "=="), "For name =", "ForEach name In".
            std::size_t after = 0;
            std::string word = firstWordOf(code, &after);
            // For and ForEach assign their loop variable, which is the word after the keyword.
            if (word == "for" || word == "foreach") {
                const std::string rest = code.substr(after);
                word = firstWordOf(rest, &after);
                assigned_.insert(word);
                continue;
            }
            std::size_t p = after;
            while (p < code.size() && code[p] == ' ')
                ++p;
            // A subscript between the name and '=' is stepped over, so a[1] = 5 records a, while a
            // == b is a comparison and records nothing.
            if (p < code.size() && code[p] == '[') {
                const std::size_t close = code.find(']', p);
                p = close == std::string::npos ? code.size() : close + 1;
                while (p < code.size() && code[p] == ' ')
                    ++p;
            }
            if (!word.empty() && p + 1 <= code.size() && code[p] == '=' &&
                (p + 1 == code.size() || code[p + 1] != '='))
                assigned_.insert(word);
            // Words after '&' or '*' are pointers made or followed: their variables exist.
        }
    }

    void checkCalls(const Line& line, const std::string& code) {
        for (std::size_t i = 0; i < code.size(); ++i) {
            // A name counts only where it starts: not inside another name and not after '@', '.'
            // or '#'. Member calls, @ constants and directives are therefore not checked.
            if (!nameChar(code[i]) || (i > 0 && (nameChar(code[i - 1]) || code[i - 1] == '@' ||
                                                 code[i - 1] == '.' || code[i - 1] == '#')))
                continue;
            std::size_t e = i;
            while (e < code.size() && nameChar(code[e]))
                ++e;
            std::size_t p = e;
            while (p < code.size() && code[p] == ' ')
                ++p;
            const std::string name = lower(code.substr(i, e - i));
            // The scan resumes after the name and goes on into the argument list, so nested calls
            // are checked too.
            i = e - 1;
            // Only names followed, after spaces, by '(' are calls, and names starting with a digit
            // are numbers.
            if (p >= code.size() || code[p] != '(' || (name[0] >= '0' && name[0] <= '9'))
                continue;
            const int args = argumentCount(code, p);
            if (args < 0)
                continue; // a line the run reports itself
            // User-defined functions are looked up first, so a definition takes precedence over a
            // built-in of the same name.
            const auto udf = functions_.find(name);
            if (udf != functions_.end()) {
                if (udf->second.params >= 0 && args != udf->second.params)
                    report(line.offset, kErrArgumentCount, name);
                continue;
            }
            const int32_t id = core::lookupKeyword(bds_, name.c_str(), core::LookupMode::Name);
            const KexKeywordRow* row = id >= 0 ? core::rowForId(bds_, id) : nullptr;
            // The row's name length must equal the call's, so a row found for a differently sized
            // name is not used. After that, only rows of the two function classes are checked.
            if (row && row->nameLength == name.size()) {
                const uint32_t cls = core::rowClass(row);
                if (cls != KEX_KW_FUNCTION && cls != KEX_KW_NAME_FUNC)
                    continue;
                // The signature's low byte gives the required count and the next byte the optional
                // count. With required 1 and optional 2, calls with 1 to 3 arguments pass, and 0
                // or 4 arguments are reported.
                const uint32_t required = row->signature & 0xFF;
                const uint32_t optional = (row->signature >> 8) & 0xFF;
                if (required == 0xFF)
                    continue; // reads its own argument list
                if (static_cast<uint32_t>(args) < required ||
                    static_cast<uint32_t>(args) > required + optional)
                    report(line.offset, kErrArgumentCount, row->name);
                continue;
            }
            // An extender loaded at run time, or a called script's #DefineFunction, may bring
            // the name: only names that nothing of the kind could provide are reported.
            if (hasOtherSources_ || assigned_.count(name))
                continue;
            // Reached only for a name that no definition, keyword row or assignment accounts for,
            // in a script whose text never contains AddExtender or Call.
            report(line.offset, kErrUndefined, name);
        }
    }

    void open(const char* kind, uint32_t offset) { stack_.push_back(Frame{kind, offset}); }
    // A closing word with nothing open reports a missing start. A mismatch reports the open kind
    // and still pops it, so later lines are matched against the next outer structure.
    void close(const Line& line, std::initializer_list<const char*> kinds) {
        if (stack_.empty()) {
            report(line.offset, frame::kErrNoEnd, std::string());
            return;
        }
        for (const char* k : kinds)
            if (stack_.back().kind == k) {
                stack_.pop_back();
                return;
            }
        report(line.offset, frame::kErrEndMismatch, "open: " + stack_.back().kind);
        stack_.pop_back();
    }

    void checkStructure(const Line& line, const std::string& code) {
        std::size_t after = 0;
        const std::string word = firstWordOf(code, &after);
        const std::string rest = code.substr(after);
        // The last standalone "then" decides the form. If there is none, or nothing follows it, a
        // block If opens. Text after it makes a single-line If whose statement is checked for
        // calls, so If x Then Beep() opens nothing.
        if (word == "if") {
            const std::string low = lower(rest);
            std::size_t then = std::string::npos;
            for (std::size_t p = low.find("then"); p != std::string::npos;
                 p = low.find("then", p + 1))
                if ((p == 0 || !nameChar(low[p - 1])) &&
                    (p + 4 >= low.size() || !nameChar(low[p + 4])))
                    then = p;
            if (then == std::string::npos || blankFrom(low, then + 4))
                open("if", line.offset);
            else
                checkCalls(line, code);
            return;
        }
        if (word == "else") {
            // Only a bare Else is checked against the innermost structure, and it leaves the If
            // open for its EndIf.
            if (blankFrom(rest, 0)) {
                if (stack_.empty() || stack_.back().kind != "if")
                    report(line.offset, frame::kErrElseWithoutIf, std::string());
            }
            return;
        }
        if (word == "then")
            return;
        if (word == "endif")
            return close(line, {"if"});
        if (word == "while") {
            open("while", line.offset);
            return checkCalls(line, code);
        }
        if (word == "endwhile")
            return close(line, {"while"});
        // For and ForEach share one kind, as do Switch and Select, so either closing word of a
        // pair closes either opener.
        if (word == "for" || word == "foreach") {
            open("for", line.offset);
            return checkCalls(line, code);
        }
        if (word == "next" || word == "endfor")
            return close(line, {"for"});
        if (word == "switch" || word == "select") {
            open("switch", line.offset);
            return checkCalls(line, code);
        }
        if (word == "endswitch" || word == "endselect")
            return close(line, {"switch"});
        if (word == "case") {
            if (stack_.empty() || stack_.back().kind != "switch")
                report(line.offset, frame::kErrCaseWithoutSwitch, std::string());
            return;
        }
        // End must be followed by If, While, Switch, Select or For. Anything else, or End alone,
        // is reported.
        if (word == "end") {
            std::size_t a2 = 0;
            const std::string second = firstWordOf(rest, &a2);
            if (second == "if")
                return close(line, {"if"});
            if (second == "while")
                return close(line, {"while"});
            if (second == "switch" || second == "select")
                return close(line, {"switch"});
            if (second == "for")
                return close(line, {"for"});
            report(line.offset, frame::kErrBadEnd, std::string());
            return;
        }
        if (word == "goto" || word == "gosub") {
            std::size_t a2 = 0;
            const std::string label = firstWordOf(rest, &a2);
            // Labels are compared in lower case. An empty label, as left when the target was a
            // %name% reference that codeOnly blanked, is not checked.
            if (!label.empty() && !labels_.count(label) && rest.find('%') == std::string::npos)
                report(line.offset, kErrLabelMissing, ":" + label);
            return;
        }
        checkCalls(line, code);
    }

    void check() {
        // First pass over the blanked, lowered text: any substring addextender or call lets
        // unknown names pass in checkCalls.
        for (const Line& line : lines_) {
            const std::string low = lower(codeOnly(line.text));
            if (low.find("addextender") != std::string::npos ||
                low.find("call") != std::string::npos)
                hasOtherSources_ = true;
        }
        std::vector<Frame> saved;
        bool defining = false;
        uint32_t definitionOffset = 0;
        for (const Line& line : lines_) {
            const std::string& t = line.text;
            // A definition starts with an empty structure stack, with the outer one kept in saved,
            // so structures opened inside a function must close before its end. A definition that
            // starts while another is open reports the earlier one.
            if (isDirective(t, "#definefunction") || isDirective(t, "#definesubroutine")) {
                if (defining)
                    report(definitionOffset, frame::kErrOpenDefinition, std::string());
                defining = true;
                definitionOffset = line.offset;
                saved.swap(stack_);
                stack_.clear();
                continue;
            }
            if (isDirective(t, "#endfunction") || isDirective(t, "#endsubroutine")) {
                // Structures still open at the end of the definition are reported before the outer
                // stack comes back.
                unclosed();
                stack_.swap(saved);
                defining = false;
                continue;
            }
            if (!t.empty() && t[0] == '#')
                continue;
            const std::string code = codeOnly(statementOf(t));
            if (blankFrom(code, 0))
                continue;
            checkStructure(line, code);
        }
        // At the end of the script an unfinished definition is reported at its start, and then
        // every structure still open.
        if (defining)
            report(definitionOffset, frame::kErrOpenDefinition, std::string());
        unclosed();
    }

    // Structures still open: each is reported at the line that opened it.
    void unclosed() {
        // Reported outermost first, in the order they were opened, and the stack is emptied
        // afterwards.
        for (const Frame& f : stack_)
            report(f.offset, kErrNotClosed, f.kind);
        stack_.clear();
    }

    BDS* bds_;
    const char* path_;
    const char* text_;
    uint32_t length_;
    std::vector<Line> lines_;
    std::set<std::string> labels_;
    std::set<std::string> assigned_;
    std::map<std::string, Function> functions_;
    std::vector<Frame> stack_;
    bool hasOtherSources_ = false; // AddExtender or Call: functions may come from elsewhere
    int problems_ = 0;
};

} // namespace

int checkScript(BDS* bds, const char* path) {
    // Includes are expanded for this load only, so the check sees their lines. The caller's flags
    // are restored right after loading.
    const uint32_t savedFlags = bds->preprocessFlags;
    bds->preprocessFlags = frame::kExpandIncludes;
    frame::PreparedScript prepared{};
    frame::LoadFailure failure{};
    const frame::LoadStatus status = frame::loadScriptFile(bds, path, &prepared, &failure);
    bds->preprocessFlags = savedFlags;
    // A script that cannot be loaded is reported as a run reports it and counts as one problem.
    if (status != frame::LoadStatus::Ok) {
        frame::reportLoadFailure(bds, failure, path);
        // The error code is cleared on every return, so the check leaves no error behind for the
        // caller.
        bds->err.code = 0;
        frame::releaseScript(&prepared);
        return 1;
    }
    int problems = 0;
    if (auto* text = static_cast<char*>(GlobalLock(prepared.buffer))) {
        Checker checker(bds, path, text, prepared.length);
        problems = checker.run();
        GlobalUnlock(prepared.buffer);
    } else {
        // A buffer that cannot be locked counts as one problem.
        problems = 1;
    }
    frame::releaseScript(&prepared);
    bds->err.code = 0;
    return problems;
}

} // namespace kex::debug
