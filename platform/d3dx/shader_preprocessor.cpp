// The preprocessor: each file is cut into logical lines (spliced, comments out), directives
// run as they come, and runs of ordinary lines are expanded as token lists. Macros expand by
// substitution and rescan with the macro itself disabled, arguments fully expanded first
// except beside # and ##. A run keeps its count of lines: a newline inside a call's arguments
// is put back after the call.
#include "platform/d3dx/shader_preprocessor.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "platform/base/regular_file.h"
#include "platform/win32/paths.h"

namespace vantor::d3dx {

namespace {

// Thrown from any depth of the run and caught in Preprocess, which prints code after "error X".
// The thrower gives no place: that is read from line_ and file_ as they stand at the throw, so
// both must be kept current.
struct Failure {
    int code;
    std::string message;
};

// Tokens hold their spelling, blanks included, so text can be rebuilt by joining them. A kSpace
// token with empty text is a special mark: it stands for an empty argument beside ## and is
// removed by Paste.
struct PTok {
    enum class Kind { kName, kNumber, kString, kPunct, kSpace, kNewline };
    Kind kind = Kind::kPunct;
    std::string text;
    bool painted = false;  // a macro name that must not expand again
};

using Tokens = std::vector<PTok>;

// For a variadic macro the last entry of params is __VA_ARGS__, so the rest of a call's arguments
// is looked up like a named parameter. The body is stored trimmed and unexpanded; names in it get
// their meaning at the point of use.
struct Macro {
    bool function = false, variadic = false;
    std::vector<std::string> params;
    Tokens body;
};

// The cast matters: isalpha and isalnum are undefined for a negative char, which bytes above 127
// are where char is signed.
bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Nothing is dropped: the texts of the tokens joined together give the input back. Paste relies on
// this when it cuts a joined spelling anew, and Define, Run and Directive use the same cutter.
Tokens Tokenize(const std::string& s) {
    Tokens out;
    size_t at = 0;
    while (at < s.size()) {
        PTok t;
        const char c = s[at];
        const size_t start = at;
        if (c == '\n') {
            t.kind = PTok::Kind::kNewline;
            ++at;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            // A whole run of blanks becomes one token, and Emit later writes it as one space. A
            // carriage return counts as a blank, so files with CRLF line ends need no special
            // case.
            while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\f' || s[at] == '\v'))
                ++at;
            t.kind = PTok::Kind::kSpace;
        } else if (NameStart(c)) {
            while (at < s.size() && NameChar(s[at])) ++at;
            t.kind = PTok::Kind::kName;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && at + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[at + 1])))) {
            // A preprocessing number: digits, letters, points and signed exponents.
            ++at;
            while (at < s.size()) {
                char d = s[at];
                // The sign belongs to the number only straight after an e, so 1e+5 is one token
                // while 1+5 is three. Reading s[at - 1] is in range because the first character
                // was already stepped over.
                if ((d == '+' || d == '-') && (s[at - 1] == 'e' || s[at - 1] == 'E')) ++at;
                else if (NameChar(d) || d == '.') ++at;
                else break;
            }
            t.kind = PTok::Kind::kNumber;
        } else if (c == '"' || c == '\'') {
            ++at;
            while (at < s.size() && s[at] != c && s[at] != '\n') at += s[at] == '\\' && at + 1 < s.size() ? 2 : 1;
            if (at < s.size() && s[at] == c) ++at;
            t.kind = PTok::Kind::kString;
        } else {
            // Only these two-character operators are joined; other punctuation comes out one
            // character at a time. "..." is therefore three tokens, which DefineDirective counts
            // on.
            static const char* pairs[] = {"##", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
            at = start + 1;
            for (const char* p : pairs)
                if (s.compare(start, 2, p) == 0) at = start + 2;
            t.kind = PTok::Kind::kPunct;
        }
        t.text = s.substr(start, at - start);
        out.push_back(std::move(t));
    }
    return out;
}

bool Blank(const PTok& t) { return t.kind == PTok::Kind::kSpace || t.kind == PTok::Kind::kNewline; }

// Strips blanks and newlines at both ends but leaves inner ones. An argument or body of nothing
// but blanks becomes empty, which the later empty() tests depend on.
void Trim(Tokens& list) {
    while (!list.empty() && Blank(list.back())) list.pop_back();
    size_t first = 0;
    while (first < list.size() && Blank(list[first])) ++first;
    list.erase(list.begin(), list.begin() + long(first));
}

// One file being read.
struct Source {
    // Index into PreprocessedText::files. Run takes the size of that list before adding the name,
    // so a file included twice gets two entries.
    int fileIndex;
    std::string name, folder;
    const void* handlerData;  // what the handler gave, for its children
};

class Preprocessor {
public:
    Preprocessor(PreprocessedText& out, ID3DXInclude* include) : out_(out), include_(include) {}

    // Used for the caller's defines, which are object-like. The value replaces an earlier one of
    // the same name.
    void Define(const std::string& name, const std::string& value) {
        Macro m;
        m.body = Tokenize(value);
        Trim(m.body);
        macros_[name] = std::move(m);
    }

    // Reads one file, calling itself through Include for nested ones. Macros and conditions live
    // in the object and are shared by the nested runs, while the line counter and the waiting
    // tokens are local to each file.
    void Run(const std::string& name, const std::string& folder, const std::string& text, const void* data, int depth) {
        Source src{int(out_.files.size()), name, folder, data};
        out_.files.push_back(name);
        // Logical lines: spliced, comments out; `counts` says how many lines each stood for.
        std::vector<std::string> logical;
        // Runs parallel to logical. Adding counts[i] to line after each logical line keeps line
        // equal to the physical line on which the next one starts.
        std::vector<int> counts;
        Split(text, logical, counts);
        int line = 1;
        // Conditions already open belong to the including file. Comparing against this size at the
        // end lets the check below look at those opened here and still open.
        const size_t conditionalsAtStart = conditions_.size();
        Tokens run;  // ordinary lines waiting to be expanded
        int runLine = 1, runLines = 0;
        // Expands the waiting lines and empties the run. It must happen before a directive takes
        // effect: in "A", "#undef A", the first line has to be expanded while A is still defined.
        auto flush = [&] {
            if (runLines == 0) return;
            Emit(src, runLine, runLines, run);
            run.clear();
            runLines = 0;
        };
        for (size_t i = 0; i < logical.size(); ++i) {
            const std::string& l = logical[i];
            size_t first = l.find_first_not_of(" \t\r\f\v");
            // Set before anything on this line can throw, so that an error names it.
            line_ = line;
            if (first != std::string::npos && l[first] == '#') {
                flush();
                // Needed again because the flush goes through Emit, which sets line_ back to the
                // first line of the run.
                line_ = line;
                Directive(src, l.substr(first + 1), line, depth);
                if (!pendingInclude_.empty()) {
                    // Taken out and cleared before the nested Run, which tests the same member
                    // after each of its own directives. Left filled, it would make the first
                    // directive of the included file include the file again.
                    std::string included = std::move(pendingInclude_);
                    pendingInclude_.clear();
                    Include(src, included, pendingSystem_, line, depth);
                    // Starts at 1, not 0: the included file's own lines stand where the
                    // directive's first line was. Only the further lines of a spliced directive
                    // still need a blank line each.
                    for (int k = 1; k < counts[i]; ++k) Mark(src.fileIndex, line + k);
                } else {
                    // A directive leaves blank lines in the output, as many as it took up in the
                    // source, so each output line keeps an origin.
                    for (int k = 0; k < counts[i]; ++k) Mark(src.fileIndex, line + k);
                }
            } else if (Active()) {
                if (runLines == 0) runLine = line;
                Tokens t = Tokenize(l);
                // Lines are gathered rather than expanded one by one because a macro call may
                // spread its arguments over several of them.
                run.insert(run.end(), t.begin(), t.end());
                // The newlines of a spliced line are put after its tokens. A line of count 3 gives
                // its text and then three newlines, so the lines after it keep their numbers.
                for (int k = 0; k < counts[i]; ++k) run.push_back(PTok{PTok::Kind::kNewline, "\n"});
                runLines += counts[i];
            } else {
                // Skipped lines still give one blank line each.
                for (int k = 0; k < counts[i]; ++k) Mark(src.fileIndex, line + k);
            }
            line += counts[i];
        }
        flush();
        if (conditions_.size() > conditionalsAtStart) {
            // The error points at the innermost condition left open, since the end of the file
            // would say little about where it began.
            line_ = conditions_.back().line;
            throw Failure{kErrorPreprocessorSyntax, "#if has no #endif"};
        }
    }

    // A text handed with its terminating NUL ends there; text after a NUL is refused, not dropped.
    void CutAtNul(std::string& text) {
        const size_t nul = text.find('\0');
        if (nul == std::string::npos) return;
        if (text.find_first_not_of('\0', nul) != std::string::npos) {
            line_ = 1;
            for (size_t k = 0; k < nul; ++k) line_ += text[k] == '\n';
            throw Failure{kErrorPreprocessorSyntax, "the text holds a NUL byte"};
        }
        text.resize(nul);
    }

    // With file_, the place an error is reported at. Both are public because Preprocess reads them
    // after a throw, when the stack of the run is already gone.
    int line_ = 0;
    std::string file_;

private:
    // One open #if. active says whether the current branch goes out, taken that no later branch
    // may be chosen, and line is where the #if stood, for the error about a missing #endif.
    struct Condition {
        bool active, taken, elseSeen;
        int line;
    };

    // Looking at the innermost condition is enough, because a condition inside an inactive one is
    // never made active.
    bool Active() const { return conditions_.empty() || conditions_.back().active; }

    // Ends one output line and records where it came from. Each newline added here gets one entry
    // in lines, and Origin indexes by that pairing, so a newline written to the text by other
    // means would shift every later message.
    void Mark(int file, int line) {
        out_.text += '\n';
        out_.lines.push_back({file, line});
        // The size of the whole output is checked here, once per line, after the line's text has
        // been added.
        if (out_.text.size() > kMaxPreprocessedBytes)
            throw Failure{kErrorPreprocessorLimit, "the preprocessed text is larger than 4 MiB"};
    }

    static void Split(const std::string& text, std::vector<std::string>& logical, std::vector<int>& counts) {
        std::string current;
        int count = 1;
        size_t at = 0;
        while (at < text.size()) {
            char c = text[at];
            // The compare calls stay in range when the backslash is the last character: at + 1 is
            // then equal to the size, which compare accepts, and nothing matches.
            if (c == '\\' && (text.compare(at + 1, 1, "\n") == 0 || text.compare(at + 1, 2, "\r\n") == 0)) {
                at += text[at + 1] == '\r' ? 3 : 2;
                ++count;
                continue;
            }
            if (c == '\n') {
                logical.push_back(std::move(current));
                counts.push_back(count);
                current.clear();
                count = 1;
                ++at;
                continue;
            }
            if (c == '"' || c == '\'') {
                size_t end = at + 1;
                while (end < text.size() && text[end] != c && text[end] != '\n')
                    end += text[end] == '\\' && end + 1 < text.size() && text[end + 1] != '\n' ? 2 : 1;
                if (end < text.size() && text[end] == c) ++end;
                current.append(text, at, end - at);
                at = end;
                continue;
            }
            if (text.compare(at, 2, "//") == 0) {
                // Stops at the newline without taking it, so the branch above still ends the
                // logical line.
                while (at < text.size() && text[at] != '\n') {
                    // A line comment ending in a backslash goes on.
                    if (text[at] == '\\' && text.compare(at + 1, 1, "\n") == 0) ++count, ++at;
                    ++at;
                }
                continue;
            }
            if (text.compare(at, 2, "/*") == 0) {
                size_t end = text.find("*/", at + 2);
                const size_t stop = end == std::string::npos ? text.size() : end + 2;
                // The comment's lines stay lines of the logical line it sits in.
                for (size_t k = at; k < stop; ++k) count += text[k] == '\n';
                current += ' ';
                at = stop;
                continue;
            }
            current += c;
            ++at;
        }
        // The last line may lack its newline. It is also kept when it has no text but stands for
        // several lines, as after a trailing splice, or those lines would go uncounted.
        if (!current.empty() || count > 1) {
            logical.push_back(std::move(current));
            counts.push_back(count);
        }
    }

    // --- directives ----------------------------------------------------------------------------
    void Directive(const Source& src, const std::string& rest, int line, int depth) {
        Tokens t = Tokenize(rest);
        Trim(t);
        size_t k = 0;
        auto skip = [&] {
            while (k < t.size() && Blank(t[k])) ++k;
        };
        skip();
        if (k >= t.size()) return;  // a lone '#'
        // Inside a skipped branch the text after '#' may be anything, so it is an error only where
        // lines are active.
        if (t[k].kind != PTok::Kind::kName) {
            if (!Active()) return;
            throw Failure{kErrorPreprocessorSyntax, "'" + t[k].text + "': unknown directive"};
        }
        const std::string name = t[k++].text;
        skip();
        Tokens args(t.begin() + long(k), t.end());
        if (name == "if" || name == "ifdef" || name == "ifndef") {
            if (conditions_.size() >= size_t(kMaxConditionalDepth))
                throw Failure{kErrorPreprocessorLimit, "#if is nested too deeply"};
            bool value = false;
            // In a skipped branch the expression is not evaluated, so names or syntax that make no
            // sense there cause no error.
            if (Active()) {
                if (name == "if") value = Evaluate(src, args);
                else {
                    if (args.empty() || args[0].kind != PTok::Kind::kName)
                        throw Failure{kErrorPreprocessorSyntax, "#" + name + " needs a name"};
                    value = macros_.count(args[0].text) != 0;
                    if (name == "ifndef") value = !value;
                }
            }
            // Both Active() calls run before the new entry is added, so they speak of the
            // enclosing condition.
            conditions_.push_back({Active() && value, Active() && value, false, line});
            // Under an inactive parent the condition counts as taken at once. No #elif or #else of
            // it can then turn active, and no #elif expression is evaluated.
            if (conditions_.size() > 1 && !conditions_[conditions_.size() - 2].active) conditions_.back().taken = true;
            return;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            if (conditions_.empty()) throw Failure{kErrorPreprocessorSyntax, "#" + name + " without #if"};
            Condition& c = conditions_.back();
            if (name == "endif") {
                conditions_.pop_back();
                return;
            }
            if (c.elseSeen) throw Failure{kErrorPreprocessorSyntax, "#" + name + " after #else"};
            const bool outer = conditions_.size() < 2 || conditions_[conditions_.size() - 2].active;
            if (name == "else") {
                c.elseSeen = true;
                c.active = outer && !c.taken;
            } else {
                // The order of the tests is a rule: once a branch was taken, the expression of a
                // later #elif is not read at all. With "#if 1" and "#elif 1/0" the division never
                // happens.
                c.active = outer && !c.taken && Evaluate(src, args);
            }
            // Stays true once set, so at most one branch of a chain is chosen.
            c.taken |= c.active;
            return;
        }
        if (!Active()) return;
        if (name == "define") return DefineDirective(args);
        if (name == "undef") {
            if (args.empty() || args[0].kind != PTok::Kind::kName)
                throw Failure{kErrorPreprocessorSyntax, "#undef needs a name"};
            macros_.erase(args[0].text);
            return;
        }
        if (name == "include") {
            Tokens what = args;
            // An argument that does not start as a string or with "<" is expanded first, so
            // #include HEADER works when HEADER is a macro for "a.h".
            if (what.empty() || (what[0].kind != PTok::Kind::kString && what[0].text != "<"))
                what = Expand(src, args, {}, 0);
            Trim(what);
            if (!what.empty() && what[0].kind == PTok::Kind::kString && what[0].text.size() >= 2 &&
                what[0].text[0] == '"') {
                pendingInclude_ = what[0].text.substr(1, what[0].text.size() - 2);
                pendingSystem_ = false;
            } else if (!what.empty() && what[0].text == "<") {
                std::string path;
                size_t j = 1;
                while (j < what.size() && what[j].text != ">") path += what[j++].text;
                if (j == what.size()) throw Failure{kErrorPreprocessorSyntax, "#include <name> is not closed"};
                pendingInclude_ = path;
                pendingSystem_ = true;
            } else {
                throw Failure{kErrorPreprocessorSyntax, "#include needs \"name\" or <name>"};
            }
            if (pendingInclude_.empty()) throw Failure{kErrorPreprocessorSyntax, "#include names no file"};
            (void)depth;
            return;
        }
        if (name == "error") {
            std::string message;
            for (const PTok& a : args) message += Blank(a) ? " " : a.text;
            throw Failure{kErrorPreprocessorUser, "#error: " + message};
        }
        // Accepted and dropped: Run leaves a blank line in their place.
        if (name == "pragma" || name == "line" || name == "warning") return;
        throw Failure{kErrorPreprocessorSyntax, "'" + name + "': unknown directive"};
    }

    void DefineDirective(const Tokens& args) {
        if (args.empty() || args[0].kind != PTok::Kind::kName)
            throw Failure{kErrorPreprocessorSyntax, "#define needs a name"};
        if (macros_.size() >= kMaxMacros) throw Failure{kErrorPreprocessorLimit, "too many macros"};
        Macro m;
        const std::string name = args[0].text;
        if (name == "defined") throw Failure{kErrorPreprocessorSyntax, "'defined' cannot be a macro"};
        size_t k = 1;
        // The parenthesis must touch the name. "F(x) x" defines a function-like macro, while "F
        // (x)" has a space token first and defines an object-like one whose body is "(x)".
        if (k < args.size() && args[k].text == "(") {
            m.function = true;
            ++k;
            for (;;) {
                while (k < args.size() && Blank(args[k])) ++k;
                if (k >= args.size()) throw Failure{kErrorPreprocessorSyntax, "a macro's parameters are not closed"};
                if (args[k].text == ")") {
                    ++k;
                    break;
                }
                // The three points arrive as three tokens. Testing k + 2 first keeps the look
                // ahead inside the list.
                if (args[k].text == "." && k + 2 < args.size() && args[k + 1].text == "." && args[k + 2].text == ".") {
                    m.variadic = true;
                    m.params.push_back("__VA_ARGS__");
                    k += 3;
                } else if (args[k].kind == PTok::Kind::kName) {
                    m.params.push_back(args[k++].text);
                } else {
                    throw Failure{kErrorPreprocessorSyntax, "'" + args[k].text + "': not a macro parameter"};
                }
                while (k < args.size() && Blank(args[k])) ++k;
                if (k < args.size() && args[k].text == ",") ++k;
                else if (k >= args.size() || args[k].text != ")")
                    throw Failure{kErrorPreprocessorSyntax, "a macro's parameters are not closed"};
            }
        }
        m.body.assign(args.begin() + long(k), args.end());
        Trim(m.body);
        // A second definition of a name replaces the first without complaint.
        macros_[name] = std::move(m);
    }

    // Gets the text from the caller's handler if there is one, else from disk, then runs it as a
    // nested file. Macros it defines stay defined for the including file, as both use the same
    // table.
    void Include(const Source& src, const std::string& path, bool system, int line, int depth) {
        if (depth + 1 > kMaxIncludeDepth) throw Failure{kErrorPreprocessorLimit, "#include is nested too deeply"};
        std::string text, folder = src.folder, name = path;
        const void* data = nullptr;
        if (include_) {
            LPCVOID bytes = nullptr;
            UINT size = 0;
            // The handler is given the block of the including file as parent; for the top file
            // that is null. A success that returns no block but a size above zero is treated as a
            // failure to open.
            if (FAILED(include_->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, path.c_str(), src.handlerData, &bytes,
                                      &size)) ||
                (!bytes && size))
                throw Failure{kErrorPreprocessorInclude, "cannot open the include file '" + path + "'"};
            if (size > kMaxPreprocessedBytes) {
                // Closed by hand because the object that closes the block is made further down.
                include_->Close(bytes);
                throw Failure{kErrorPreprocessorLimit, "'" + path + "' is larger than 4 MiB"};
            }
            text.assign(static_cast<const char*>(bytes), size);
            data = bytes;
        } else {
            const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\' || path.find(':') == 1);
            // A relative path is taken from the folder of the file that includes it, not from the
            // top file. With folder "fx", "inc/a.h" is read as "fx/inc/a.h".
            std::string full = absolute || folder.empty() ? path : folder + "/" + path;
            std::vector<uint8_t> bytes;
            if (!platform::ReadWholeFile(platform::ResolvePath(full.c_str()), kMaxPreprocessedBytes, bytes))
                throw Failure{kErrorPreprocessorInclude, "cannot open the include file '" + path + "'"};
            text.assign(bytes.begin(), bytes.end());
            size_t slash = full.find_last_of("/\\");
            // Becomes the base for includes inside that file: "fx/inc/a.h" gives "fx/inc".
            folder = slash == std::string::npos ? "" : full.substr(0, slash);
            name = full;
        }
        // The handler's block stays open while its file is read: it is the parent of its includes.
        struct Closer {
            ID3DXInclude* include;
            const void* data;
            // Being a destructor, this also runs when the nested Run throws, so an error inside an
            // included file still gives the block back to the handler.
            ~Closer() {
                if (include && data) include->Close(data);
            }
        } closer{include_, data};
        const std::string savedFile = file_;
        // Put back below only on a normal return. After a throw file_ keeps the included file's
        // name, and that is the one the error should carry.
        file_ = name;
        CutAtNul(text);
        Run(name, folder, text, data, depth + 1);
        file_ = savedFile;
        line_ = line;
    }

    // --- expansion ----------------------------------------------------------------------------
    void Emit(const Source& src, int firstLine, int lines, const Tokens& run) {
        line_ = firstLine;  // __LINE__ counts on from here; a fault names the run's first line
        Tokens made = Expand(src, run, {}, 0);
        int line = firstLine;
        for (const PTok& t : made) {
            if (t.kind == PTok::Kind::kNewline) {
                Mark(src.fileIndex, line++);
                continue;
            }
            out_.text += t.kind == PTok::Kind::kSpace ? " " : t.text;
        }
        while (line < firstLine + lines) Mark(src.fileIndex, line++);
    }

    // Blanks between tokens shrink to one space and those at the ends vanish. Quotes and
    // backslashes are escaped only inside literals, so the argument a  "b" becomes "a \"b\"".
    static std::string Stringize(const Tokens& arg) {
        std::string s = "\"";
        bool space = false;
        for (const PTok& t : arg) {
            if (Blank(t)) {
                space = true;
                continue;
            }
            if (space && s.size() > 1) s += ' ';
            space = false;
            for (char c : t.text) {
                if (t.kind == PTok::Kind::kString && (c == '"' || c == '\\')) s += '\\';
                s += c;
            }
        }
        return s + "\"";
    }

    // Calls itself for arguments and for the result of each replacement. disabled holds the macros
    // being replaced on the way here, so "#define A A + 1" turns A into A + 1 and stops.
    Tokens Expand(const Source& src, const Tokens& in, const std::set<std::string>& disabled, int depth) {
        if (depth > kMaxExpansionDepth) throw Failure{kErrorPreprocessorLimit, "macros expand too deeply"};
        Tokens out;
        // Sums what replacements add in this one call, whatever the depth limit allows: a few
        // levels of doubling macros could otherwise fill the memory before Mark sees any text.
        size_t bytes = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const PTok& t = in[i];
            if (t.kind != PTok::Kind::kName || t.painted) {
                out.push_back(t);
                continue;
            }
            if (t.text == "__LINE__") {
                int line = line_;
                for (size_t k = 0; k < i; ++k) line += in[k].kind == PTok::Kind::kNewline;
                out.push_back(PTok{PTok::Kind::kNumber, std::to_string(line)});
                continue;
            }
            if (t.text == "__FILE__") {
                out.push_back(PTok{PTok::Kind::kString, "\"" + src.name + "\""});
                continue;
            }
            auto found = macros_.find(t.text);
            if (found == macros_.end()) {
                out.push_back(t);
                continue;
            }
            if (disabled.count(t.text)) {
                PTok p = t;
                // The mark travels with the token. It matters once the token leaves this call, for
                // there the name may no longer be in disabled and would expand after all.
                p.painted = true;
                out.push_back(p);
                continue;
            }
            // A reference into macros_ is enough: expansion never changes the table, as directives
            // run between runs and not within one.
            const Macro& m = found->second;
            std::set<std::string> inner = disabled;
            // Used for the rescan of the body only. Arguments are expanded with the caller's set.
            inner.insert(t.text);
            if (!m.function) {
                // Object-like bodies have no parameters, so they skip Substitute, but ## still
                // joins tokens in them.
                Tokens body = Paste(m.body);
                Tokens made = Expand(src, body, inner, depth + 1);
                Append(out, made, bytes);
                continue;
            }
            size_t k = i + 1;
            int newlines = 0;
            while (k < in.size() && Blank(in[k])) newlines += in[k++].kind == PTok::Kind::kNewline;
            // A function-like name with no call after it is plain text. i has not moved, so the
            // blanks and newlines looked at here are copied by the next turns of the loop.
            if (k >= in.size() || in[k].text != "(") {
                out.push_back(t);
                continue;
            }
            // The arguments, split at top-level commas.
            std::vector<Tokens> args(1);
            int level = 0;
            ++k;
            for (;; ++k) {
                if (k >= in.size()) throw Failure{kErrorPreprocessorSyntax, "'" + t.text + "': arguments not closed"};
                const PTok& a = in[k];
                if (a.kind == PTok::Kind::kNewline) ++newlines;
                if (a.text == "(" && a.kind == PTok::Kind::kPunct) ++level;
                // The decrement happens for each closing parenthesis, but only one met at level 0
                // ends the call. In F((a, b), c) the first ")" takes level from 1 to 0 and the
                // second one stops the loop.
                if (a.text == ")" && a.kind == PTok::Kind::kPunct && level-- == 0) break;
                // Once the last parameter of a variadic macro is being filled, commas are part of
                // it. With L(f, ...), the call L(a, b, c) gives "a" and "b, c".
                if (a.text == "," && a.kind == PTok::Kind::kPunct && level == 0 &&
                    !(m.variadic && args.size() == m.params.size())) {
                    args.emplace_back();
                    continue;
                }
                // Newlines turn into spaces so that none ends up in the middle of the result;
                // newlines counts them for the lines put back after it.
                args.back().push_back(a.kind == PTok::Kind::kNewline ? PTok{PTok::Kind::kSpace, " "} : a);
            }
            for (Tokens& a : args) Trim(a);
            // Splitting yields at least one argument. F() therefore means no argument for a macro
            // without parameters, but one empty argument for a macro with one.
            if (args.size() == 1 && args[0].empty() && m.params.empty()) args.clear();
            // Lets the variable part be left out altogether: L(a) for L(f, ...) gets an empty
            // second argument.
            if (m.variadic && args.size() + 1 == m.params.size()) args.emplace_back();
            if (args.size() != m.params.size())
                throw Failure{kErrorPreprocessorSyntax, "'" + t.text + "': takes " + std::to_string(m.params.size()) +
                                                            " arguments, not " + std::to_string(args.size())};
            // Takes disabled and not inner, so a macro may be used in its own arguments:
            // MAX(MAX(1, 2), 3) expands both calls.
            Tokens body = Substitute(src, m, args, disabled, depth);
            Tokens made = Expand(src, Paste(body), inner, depth + 1);
            Append(out, made, bytes);
            for (int n = 0; n < newlines; ++n) out.push_back(PTok{PTok::Kind::kNewline, "\n"});
            // Continues after the closing parenthesis, on which k stopped.
            i = k;
        }
        return out;
    }

    static void Append(Tokens& out, const Tokens& made, size_t& bytes) {
        // The extra one per token makes the limit bound the number of tokens as well as their
        // text.
        for (const PTok& t : made) bytes += t.text.size() + 1;
        if (bytes > kMaxPreprocessedBytes) throw Failure{kErrorPreprocessorLimit, "a macro expands past 4 MiB"};
        out.insert(out.end(), made.begin(), made.end());
    }

    // Gives -1 for anything that is not a parameter, so a string or number spelled like one is
    // left alone.
    int ParamIndex(const Macro& m, const PTok& t) const {
        if (t.kind != PTok::Kind::kName) return -1;
        for (size_t p = 0; p < m.params.size(); ++p)
            if (m.params[p] == t.text) return int(p);
        return -1;
    }

    // The body with parameters replaced: #p by the argument as a string, beside ## the argument
    // as written, elsewhere the argument expanded.
    Tokens Substitute(const Source& src, const Macro& m, const std::vector<Tokens>& args,
                      const std::set<std::string>& disabled, int depth) {
        Tokens out;
        std::vector<std::optional<Tokens>> expanded(args.size());
        size_t bytes = 0;
        const Tokens& b = m.body;
        // Finds the nearest token that is not blank, since "a ## b" may be written with spaces.
        // The index is signed so that stepping left from 0 ends the loop instead of wrapping
        // round.
        auto neighbour = [&](size_t i, int step) -> const PTok* {
            for (long k = long(i) + step; k >= 0 && size_t(k) < b.size(); k += step)
                if (!Blank(b[size_t(k)])) return &b[size_t(k)];
            return nullptr;
        };
        for (size_t i = 0; i < b.size(); ++i) {
            const PTok& t = b[i];
            // A '#' not followed by a parameter falls through and is copied as it stands.
            if (t.text == "#" && t.kind == PTok::Kind::kPunct) {
                size_t k = i + 1;
                while (k < b.size() && Blank(b[k])) ++k;
                int p = k < b.size() ? ParamIndex(m, b[k]) : -1;
                if (p >= 0) {
                    out.push_back(PTok{PTok::Kind::kString, Stringize(args[size_t(p)])});
                    i = k;
                    continue;
                }
            }
            int p = ParamIndex(m, t);
            if (p < 0) {
                out.push_back(t);
                continue;
            }
            const PTok* before = neighbour(i, -1);
            const PTok* after = neighbour(i, 1);
            const bool pasted = (before && before->text == "##") || (after && after->text == "##");
            if (pasted) {
                // Holds the place of an empty argument. Without it, for "x a ## b" with a empty,
                // Paste would take x as the left side and join it to b.
                if (args[size_t(p)].empty()) out.push_back(PTok{PTok::Kind::kSpace, ""});
                out.insert(out.end(), args[size_t(p)].begin(), args[size_t(p)].end());
            } else {
                // Each argument is expanded once however often the body names it: expanding it
                // again for every use grows exponentially with nested calls.
                if (!expanded[size_t(p)]) expanded[size_t(p)] = Expand(src, args[size_t(p)], disabled, depth + 1);
                const Tokens& e = *expanded[size_t(p)];
                // Counted for every use, although the expansion is done once, because each use
                // adds a copy to the result.
                for (const PTok& a : e) bytes += a.text.size() + 1;
                if (bytes > kMaxPreprocessedBytes) throw Failure{kErrorPreprocessorLimit, "a macro expands past 4 MiB"};
                out.insert(out.end(), e.begin(), e.end());
            }
        }
        return out;
    }

    // Joins from left to right: the result of one ## is the left side of the next, so a ## b ## c
    // gives abc. It must run after Substitute and before the rescan, which can then find a macro
    // under the joined name.
    static Tokens Paste(const Tokens& in) {
        Tokens out;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i].text == "##" && in[i].kind == PTok::Kind::kPunct) {
                while (!out.empty() && Blank(out.back()) && !out.back().text.empty()) out.pop_back();
                size_t k = i + 1;
                while (k < in.size() && Blank(in[k]) && !in[k].text.empty()) ++k;
                std::string joined = (out.empty() ? "" : out.back().text) + (k < in.size() ? in[k].text : "");
                if (!out.empty()) out.pop_back();
                // The joined text is cut anew, so x and 1 become the single name x1. A pair that
                // forms no single token simply gives several.
                Tokens t = Tokenize(joined);
                out.insert(out.end(), t.begin(), t.end());
                i = k;
                continue;
            }
            out.push_back(in[i]);
        }
        // The marks have done their work by now and must not reach the output or a later argument.
        Tokens kept;
        for (const PTok& t : out)
            if (!(t.kind == PTok::Kind::kSpace && t.text.empty())) kept.push_back(t);
        return kept;
    }

    // --- #if expressions --------------------------------------------------------------------------
    bool Evaluate(const Source& src, const Tokens& args) {
        // `defined` is read before anything expands.
        Tokens ready;
        // Expanding first would replace the operand by the macro's body: with "#define X 1",
        // defined(X) would turn into defined(1).
        for (size_t k = 0; k < args.size(); ++k) {
            if (args[k].kind == PTok::Kind::kName && args[k].text == "defined") {
                size_t j = k + 1;
                while (j < args.size() && Blank(args[j])) ++j;
                bool paren = j < args.size() && args[j].text == "(";
                if (paren)
                    for (++j; j < args.size() && Blank(args[j]);) ++j;
                if (j >= args.size() || args[j].kind != PTok::Kind::kName)
                    throw Failure{kErrorPreprocessorSyntax, "'defined' needs a name"};
                bool value = macros_.count(args[j].text) != 0;
                if (paren) {
                    for (++j; j < args.size() && Blank(args[j]);) ++j;
                    if (j >= args.size() || args[j].text != ")")
                        throw Failure{kErrorPreprocessorSyntax, "'defined(' is not closed"};
                }
                ready.push_back(PTok{PTok::Kind::kNumber, value ? "1" : "0"});
                k = j;
                continue;
            }
            ready.push_back(args[k]);
        }
        Tokens expanded = Expand(src, ready, {}, 0);
        expr_.clear();
        for (const PTok& t : expanded)
            if (!Blank(t)) expr_.push_back(t);
        at_ = 0;
        if (expr_.empty()) throw Failure{kErrorPreprocessorSyntax, "#if has no expression"};
        int64_t v = Conditional(0);
        // Anything left over is an error, so "#if 1 2" is refused rather than read as 1.
        if (at_ != expr_.size())
            throw Failure{kErrorPreprocessorSyntax, "'" + expr_[at_].text + "': unexpected in #if"};
        return v != 0;
    }

    // Moves on only when the token matches. Literals are not compared, so the string "(" does not
    // count as a parenthesis.
    bool Take(const char* text) {
        if (at_ < expr_.size() && expr_[at_].kind == PTok::Kind::kPunct && expr_[at_].text == text) {
            ++at_;
            return true;
        }
        return false;
    }

    int64_t Conditional(int depth) {
        if (depth > kMaxExpansionDepth) throw Failure{kErrorPreprocessorLimit, "#if expression nested too deeply"};
        int64_t c = Binary(0, depth);
        if (Take("?")) {
            // Both arms are parsed whichever is chosen, since the cursor has to pass them. The
            // second arm calls Conditional again, which makes a ? b : c ? d : e group to the
            // right.
            int64_t a = Conditional(depth + 1);
            if (!Take(":")) throw Failure{kErrorPreprocessorSyntax, "'?' without ':' in #if"};
            int64_t b = Conditional(depth + 1);
            return c ? a : b;
        }
        return c;
    }

    // One level of precedence per call, loosest first; past the last one it reads a single
    // operand. The loop groups to the left: 10 - 3 - 2 goes from 10 to 7 to 5.
    int64_t Binary(int level, int depth) {
        static const std::vector<std::vector<const char*>> levels = {
            {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
        if (level == int(levels.size())) return Unary(depth);
        int64_t a = Binary(level + 1, depth);
        for (;;) {
            const char* op = nullptr;
            for (const char* o : levels[size_t(level)])
                if (!op && at_ < expr_.size() && expr_[at_].kind == PTok::Kind::kPunct && expr_[at_].text == o) op = o;
            if (!op) return a;
            ++at_;
            int64_t b = Binary(level + 1, depth);
            const std::string o = op;
            // Sums, products and left shifts are done unsigned, where overflow wraps; on signed
            // values it would be undefined.
            const uint64_t ua = uint64_t(a), ub = uint64_t(b);
            if (o == "||") a = a || b;
            else if (o == "&&") a = a && b;
            else if (o == "|") a = int64_t(ua | ub);
            else if (o == "^") a = int64_t(ua ^ ub);
            else if (o == "&") a = int64_t(ua & ub);
            else if (o == "==") a = a == b;
            else if (o == "!=") a = a != b;
            else if (o == "<") a = a < b;
            else if (o == ">") a = a > b;
            else if (o == "<=") a = a <= b;
            else if (o == ">=") a = a >= b;
            else if (o == "<<") a = int64_t(ua << (ub & 63));
            else if (o == ">>") a = a >> (ub & 63);
            else if (o == "+") a = int64_t(ua + ub);
            else if (o == "-") a = int64_t(ua - ub);
            else if (o == "*") a = int64_t(ua * ub);
            else {
                if (b == 0) throw Failure{kErrorPreprocessorSyntax, "division by zero in #if"};
                // The quotient does not fit in 64 bits, and the division can stop the program on
                // common processors, so the result is set by hand: the same value for "/" and 0
                // for "%".
                if (a == INT64_MIN && b == -1) a = o == "/" ? INT64_MIN : 0;
                else a = o == "/" ? a / b : a % b;
            }
        }
    }

    // Depth grows with each prefix operator and parenthesis, so a long row of "!" or "(" ends in
    // an error instead of using up the stack.
    int64_t Unary(int depth) {
        if (depth > kMaxExpansionDepth) throw Failure{kErrorPreprocessorLimit, "#if expression nested too deeply"};
        if (Take("!")) return !Unary(depth + 1);
        // Negated unsigned, because the smallest 64-bit value has no positive counterpart.
        if (Take("-")) return int64_t(0 - uint64_t(Unary(depth + 1)));
        if (Take("+")) return Unary(depth + 1);
        if (Take("~")) return ~Unary(depth + 1);
        if (Take("(")) {
            int64_t v = Conditional(depth + 1);
            if (!Take(")")) throw Failure{kErrorPreprocessorSyntax, "'(' is not closed in #if"};
            return v;
        }
        if (at_ >= expr_.size()) throw Failure{kErrorPreprocessorSyntax, "#if expression ends early"};
        const PTok& t = expr_[at_++];
        if (t.kind == PTok::Kind::kName) return t.text == "true" ? 1 : 0;  // names left after expansion are 0
        if (t.kind == PTok::Kind::kNumber) {
            std::string s = t.text;
            while (!s.empty() && (s.back() == 'u' || s.back() == 'U' || s.back() == 'l' || s.back() == 'L'))
                s.pop_back();
            char* end = nullptr;
            const bool hex = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
            // The prefix picks the base: 0x10 is 16, 010 is 8 and 10 is 10. Suffixes were cut off
            // above, so 10u leaves nothing behind the digits.
            uint64_t v = std::strtoull(s.c_str(), &end, hex ? 16 : (s.size() > 1 && s[0] == '0' ? 8 : 10));
            if (end && *end) {
                // Effect files test floats too (#if VERSION >= 1.1).
                const double d = std::strtod(s.c_str(), nullptr);
                // Converting a double outside the 64-bit range is undefined, so such values are
                // pinned to the nearest end. The others lose their fraction: 1.9 becomes 1.
                if (!(d > -9.2e18 && d < 9.2e18)) return d < 0 ? INT64_MIN : INT64_MAX;
                return int64_t(d);
            }
            return int64_t(v);
        }
        // A character constant of a single plain character has the character's code as its value,
        // so 'A' is 65. Escapes such as '\n' are longer and end in the error below.
        if (t.kind == PTok::Kind::kString && t.text.size() == 3 && t.text[0] == '\'') return t.text[1];
        throw Failure{kErrorPreprocessorSyntax, "'" + t.text + "': unexpected in #if"};
    }

    // Belongs to the caller and is filled as the run goes on, so after a throw it holds a partial
    // result.
    PreprocessedText& out_;
    ID3DXInclude* include_;
    std::map<std::string, Macro> macros_;
    std::vector<Condition> conditions_;
    std::string pendingInclude_;
    bool pendingSystem_ = false;
    Tokens expr_;
    size_t at_ = 0;
};

}  // namespace

// Turns a line of the preprocessed text, counted from 1, into "file(line)". A number outside the
// text keeps its value and is given to the top file, or to "memory" when there is none.
std::string PreprocessedText::Origin(int line) const {
    if (line < 1 || size_t(line) > lines.size() || files.empty())
        return (files.empty() ? std::string("memory") : files[0]) + "(" + std::to_string(line) + ")";
    const Line& l = lines[size_t(line - 1)];
    return files[size_t(l.file)] + "(" + std::to_string(l.line) + ")";
}

std::string PreprocessedText::MapMessages(const std::string& name, const std::string& messages) const {
    std::string out;
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        std::string line = messages.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? messages.size() : end + 1;
        const std::string prefix = name + "(";
        if (line.compare(0, prefix.size(), prefix) == 0) {
            size_t close = line.find(')', prefix.size());
            const std::string digits = close == std::string::npos ? ""
                                                                  : line.substr(prefix.size(), close - prefix.size());
            // At most eight digits pass, so atoi cannot overflow.
            if (!digits.empty() && digits.size() < 9 && digits.find_first_not_of("0123456789") == std::string::npos) {
                int n = std::atoi(digits.c_str());
                if (n >= 1) line = Origin(n) + line.substr(close + 1);
            }
        }
        out += line + "\n";
    }
    return out;
}

bool Preprocess(const std::string& file, const char* data, size_t size, const D3DXMACRO* defines, ID3DXInclude* include,
                const std::string& folder, PreprocessedText& out, std::string& errors) {
    // Filled in place of out, which is therefore left as it was when the run fails.
    PreprocessedText made;
    Preprocessor p(made, include);
    p.file_ = file;
    try {
        // The list ends at an entry with a null name, and a null list means no defines. A define
        // without a value becomes 1, so #if NAME holds for it.
        for (const D3DXMACRO* d = defines; d && d->Name; ++d) {
            if (!NameStart(d->Name[0]))
                throw Failure{kErrorPreprocessorSyntax, std::string("'") + d->Name + "': a define is not a name"};
            p.Define(d->Name, d->Definition ? d->Definition : "1");
        }
        std::string text(data, size);
        p.CutAtNul(text);
        p.Run(file, folder, text, nullptr, 0);
    } catch (const Failure& f) {
        errors += p.file_ + "(" + std::to_string(std::max(p.line_, 1)) + "): error X" + std::to_string(f.code) + ": " +
                  f.message + "\n";
        return false;
    }
    out = std::move(made);
    return true;
}

}  // namespace vantor::d3dx
