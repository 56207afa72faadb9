// The shader assembler: one statement a line, names and operand counts from the device's
// instruction table, and the stream checked by the device's own parser before it is handed
// out, so that what assembles is what the device runs.
#include "platform/d3dx/d3dx_shader.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/regular_file.h"
#include "platform/d3d9/shader_tokens.h"
#include "platform/d3dx/shader_preprocessor.h"
#include "platform/win32/paths.h"

namespace {

using namespace vantor::d3d9;

// Turns shader assembly text into a Direct3D 9 token stream. Run strips comments and feeds each
// line to Statement, which takes the version first and then appends one instruction per line to
// words, with Destination, Source and Number encoding the operands. The version has to come first,
// because vertex, major and minor decide register names, operand counts and token layout. Errors
// gather in one string, so a single pass can report several bad lines. Assemble preprocesses the
// text before Run, then hands out either the words or the messages.
struct Assembler {
    std::string file;
    // Holds the version token first. Statement takes an empty vector to mean that no version has
    // been read yet, and Run adds the end token after the last line.
    std::vector<DWORD> words;
    std::string errors;
    // Run raises this before each statement, so the first line is 1. It counts lines of the
    // preprocessed text, not of the caller's source.
    int line = 0;
    bool vertex = true;
    int major = 0, minor = 0;
    std::vector<std::pair<size_t, int>> starts;  // the word each instruction starts at, and its line
    bool outOfRange = false;                     // the register last parsed had too large a number

    // The constant false result lets a parser record its message and give up in one step, as in
    // "return Error(...)".
    bool Error(const std::string& message) {
        errors += file + "(" + std::to_string(line) + "): error: " + message + "\n";
        return false;
    }

    // The cast matters: tolower is undefined for negative values, which a plain char can hold for
    // bytes above 127.
    static std::string Lower(std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    // "\r" counts as blank because Run splits on "\n" alone, so text with CRLF line ends leaves
    // one on each line.
    static std::string Trim(const std::string& s) {
        size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
        return a == std::string::npos ? "" : s.substr(a, b - a + 1);
    }

    // A register type has five bits, split in the token: the low three go to bits 28-30, the high
    // two to bits 11-12. Type 10 (binary 01010) gives 2 << 28 and 8 << 8, that is 0x20000800.
    static uint32_t TypeBits(int type) { return (uint32_t(type & 7) << 28) | (uint32_t(type & 0x18) << 8); }

    // A register name: its type and number; false when it names none.
    bool ParseRegister(const std::string& text, int& type, int& number) {
        // Callers read the flag after a false return to choose their message, so one left set by
        // an earlier register would mislabel a name that is merely unknown.
        outOfRange = false;
        std::string t = Lower(text);
        struct Fixed {
            const char* name;
            int type, number;
        };
        // Names whose type and number do not follow from a prefix and digits. They are tried
        // before the prefix table.
        static const Fixed fixed[] = {{"opos", kRegRastOut, 0},    {"ofog", kRegRastOut, 1}, {"opts", kRegRastOut, 2},
                                      {"odepth", kRegDepthOut, 0}, {"al", kRegLoop, 0},      {"a0", kRegAddress, 0},
                                      {"vpos", kRegMisc, 0},       {"vface", kRegMisc, 1}};
        for (const Fixed& f : fixed)
            if (t == f.name) {
                // a0 exists here only for vertex shaders, vPos and vFace only for pixel shaders.
                // In the wrong kind the name goes on to the prefix table, where it matches nothing
                // and ends as unknown.
                if ((f.type == kRegAddress && !vertex) || (f.type == kRegMisc && vertex)) break;
                type = f.type, number = f.number;
                return true;
            }
        struct Prefix {
            const char* name;
            int type;
        };
        static const Prefix prefixes[] = {{"od", kRegAttrOut},  {"ot", kRegTexCrdOut}, {"oc", kRegColorOut},
                                          {"r", kRegTemp},      {"v", kRegInput},      {"c", kRegConst},
                                          {"t", kRegAddress},   {"s", kRegSampler},    {"i", kRegConstInt},
                                          {"b", kRegConstBool}, {"l", kRegLabel},      {"o", kRegTexCrdOut}};
        for (const Prefix& p : prefixes) {
            size_t n = std::strlen(p.name);
            // Needs at least one character after the prefix, so a bare "r" or "c" is no register.
            if (t.size() <= n || t.compare(0, n, p.name) != 0) continue;
            std::string digits = t.substr(n);
            // A remainder that is not all digits only rules out this prefix: "oD1" fails nothing
            // for good until the whole table has been tried. The limit of four digits also keeps
            // atoi within int.
            if (digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
            // The pixel shader's t registers share their type number with the vertex shader's a0,
            // so "t0" has to be refused in a vertex shader or it would encode as the address
            // register.
            if (p.type == kRegAddress && vertex) continue;
            // The plain "o" outputs belong to vs_3_0 and share a type with "oT". The test on the
            // second letter of the prefix tells the two table rows apart.
            if (p.type == kRegTexCrdOut && p.name[1] == '\0' && !(vertex && major == 3)) continue;
            type = p.type;
            number = std::atoi(digits.c_str());
            // The token holds 11 bits: a larger number would spill into the type and index bits.
            // The version's own range is checked with the stream, at this line.
            if (number > 0x7FF) return outOfRange = true, false;
            return true;
        }
        return false;
    }

    // Takes lower-case letters only, so callers lower the text first. The result, 0 to 3, serves
    // both as a bit number in write masks and as a two-bit swizzle field.
    static int Component(char c) {
        switch (c) {
            case 'x':
            case 'r': return 0;
            case 'y':
            case 'g': return 1;
            case 'z':
            case 'b': return 2;
            case 'w':
            case 'a': return 3;
            default: return -1;
        }
    }

    // Encodes a destination such as "r0.xyz". The shift is a signed power of two kept as four
    // bits: _x4 passes 2, while _d2 passes -1, which becomes 0xF.
    bool Destination(const std::string& text, uint32_t resultModifier, int shift, uint32_t& token) {
        std::string reg = text, mask;
        size_t dot = text.find('.');
        if (dot != std::string::npos) reg = text.substr(0, dot), mask = Lower(text.substr(dot + 1));
        int type = 0, number = 0;
        if (!ParseRegister(Trim(reg), type, number))
            return Error(outOfRange ? "a register is out of range" : "unknown register '" + Trim(reg) + "'");
        // No mask means that all four components are written.
        uint32_t bits = 0xF;
        if (!mask.empty()) {
            bits = 0;
            int last = -1;
            for (char c : mask) {
                int comp = Component(c);
                // Components must rise strictly, which refuses both repeats and wrong order: ".xz"
                // gives bits 1 | 4 = 5, while ".zx" and ".xx" are errors.
                if (comp < 0 || comp <= last) return Error("bad write mask '" + mask + "'");
                bits |= 1u << comp;
                last = comp;
            }
        }
        token = 0x80000000u | TypeBits(type) | uint32_t(number) | bits << 16 | resultModifier << 20 |
                (uint32_t(shift) & 0xF) << 24;
        return true;
    }

    // A source operand: an optional "-" or "1-", the register (c[a0.x + n] for indexed
    // constants), a swizzle and a suffix modifier.
    bool Source(std::string text, std::vector<uint32_t>& tokens) {
        text = Trim(text);
        bool negate = false, complement = false, logicalNot = false;
        if (text.rfind("1-", 0) == 0) complement = true, text = Trim(text.substr(2));
        if (!text.empty() && text[0] == '-') negate = true, text = Trim(text.substr(1));
        if (!text.empty() && text[0] == '!') logicalNot = true, text = Trim(text.substr(1));
        std::string suffix;
        size_t underscore = text.rfind('_');
        // An underscore followed later by "]" lies inside an index, so it does not start a
        // modifier.
        if (underscore != std::string::npos && text.find(']', underscore) == std::string::npos) {
            suffix = Lower(text.substr(underscore + 1)), text = text.substr(0, underscore);
            // A swizzle after the modifier: t0_dw.xyw.
            const size_t point = suffix.find('.');
            if (point != std::string::npos) text += suffix.substr(point), suffix.resize(point);
        }
        std::string swizzle;
        size_t close = text.rfind(']');
        // Looks for the swizzle only after the closing bracket; otherwise the dot in c[a0.x].y
        // would be taken for its start.
        size_t dot = text.find('.', close == std::string::npos ? 0 : close);
        if (dot != std::string::npos) swizzle = Lower(text.substr(dot + 1)), text = text.substr(0, dot);
        bool relative = false;
        int relativeType = kRegAddress, relativeComponent = 0, offset = 0;
        size_t open = text.find('[');
        std::string reg = text;
        if (open != std::string::npos) {
            if (close == std::string::npos || close < open) return Error("unclosed index");
            std::string index = Lower(text.substr(open + 1, close - open - 1));
            std::string base = Trim(text.substr(0, open));
            // An index may stand on a bare "c", which ParseRegister would refuse for want of
            // digits. So c[a0.x + 5] starts from c0 and c4[a0.x + 1] from c4, and the written
            // offset is added further down.
            reg = base == "c" ? "c0" : base;
            relative = true;
            std::string address = index;
            size_t plus = index.find('+');
            if (plus != std::string::npos) {
                address = Trim(index.substr(0, plus));
                std::string n = Trim(index.substr(plus + 1));
                if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos)
                    return Error("bad index offset");
                offset = std::atoi(n.c_str());
            }
            address = Trim(address);
            if (address == "al") relativeType = kRegLoop;
            else if (address.rfind("a0", 0) == 0) {
                // "a0" without a component means a0.x, since relativeComponent starts at 0.
                if (address.size() == 4 && address[2] == '.') relativeComponent = Component(address[3]);
                else if (address.size() != 2) return Error("bad address register");
                if (relativeComponent < 0) return Error("bad address component");
            } else {
                return Error("constants are indexed by a0 or aL");
            }
        }
        int type = 0, number = 0;
        if (!ParseRegister(Trim(reg), type, number))
            return Error(outOfRange ? "a register is out of range" : "unknown register '" + Trim(reg) + "'");
        number += offset;
        // The identity swizzle, two bits for each component with x lowest: 0 | 1 << 2 | 2 << 4 | 3
        // << 6 = 0xE4.
        uint32_t swz = 0xE4;
        if (!swizzle.empty()) {
            if (swizzle.size() > 4) return Error("bad swizzle '" + swizzle + "'");
            swz = 0;
            int comp = 0;
            for (int i = 0; i < 4; ++i) {
                // Past the end of a short swizzle comp keeps its last value, so the final letter
                // repeats: ".xy" reads as .xyyy and gives 0x54, ".w" gives 0xFF.
                if (i < int(swizzle.size())) comp = Component(swizzle[size_t(i)]);
                if (comp < 0) return Error("bad swizzle '" + swizzle + "'");
                swz |= uint32_t(comp) << (2 * i);
            }
        }
        uint32_t modifier = kModNone;
        // The token has one modifier field and no separate sign bit, so a minus is folded into the
        // modifier: -r0 gives kModNeg and -r0_bx2 gives kModSignNeg.
        if (suffix.empty()) modifier = negate ? kModNeg : kModNone;
        else if (suffix == "bias") modifier = negate ? kModBiasNeg : kModBias;
        else if (suffix == "bx2") modifier = negate ? kModSignNeg : kModSign;
        else if (suffix == "x2") modifier = negate ? kModX2Neg : kModX2;
        else if (suffix == "dz" || suffix == "db") modifier = kModDz;
        else if (suffix == "dw" || suffix == "da") modifier = kModDw;
        else if (suffix == "abs") modifier = negate ? kModAbsNeg : kModAbs;
        else return Error("unknown source modifier '_" + suffix + "'");
        if (complement) {
            // "1-" fills the same single modifier field, so it cannot be combined with a minus or
            // a suffix.
            if (modifier != kModNone) return Error("a complement takes no other modifier");
            modifier = kModComp;
        }
        if (logicalNot) modifier = kModNot;
        uint32_t token = 0x80000000u | TypeBits(type) | uint32_t(number) | swz << 16 | modifier << 24;
        // Marks the operand as relatively addressed.
        if (relative) token |= 0x2000;
        tokens.push_back(token);
        // From version 2 on, the address register follows as a token of its own. Multiplying by
        // 0x55 copies the component into all four swizzle fields: y (1) gives 0x55, z (2) gives
        // 0xAA. A 1.x stream carries the flag alone.
        if (relative && major >= 2)
            tokens.push_back(0x80000000u | TypeBits(relativeType) | uint32_t(relativeComponent * 0x55) << 16);
        return true;
    }

    // Splits at commas outside brackets and trims each part.
    static std::vector<std::string> SplitOperands(const std::string& text) {
        std::vector<std::string> parts;
        std::string current;
        int depth = 0;
        for (char c : text) {
            if (c == '[') ++depth;
            if (c == ']') --depth;
            if (c == ',' && depth == 0) {
                parts.push_back(Trim(current));
                current.clear();
            } else {
                current += c;
            }
        }
        // Blank text gives no operands at all, but a trailing comma gives an empty last one, so
        // that "r0, r1," is not quietly read as two operands.
        if (!Trim(current).empty() || !parts.empty()) parts.push_back(Trim(current));
        return parts;
    }

    // On success sets the shader kind and version that the other parsers depend on, and appends
    // the first word. On failure it changes nothing.
    bool Version(const std::string& text) {
        std::string t = Lower(text);
        // Makes the dotted spelling equal to the other: "vs.1.1" becomes "vs_1_1".
        for (char& c : t)
            if (c == '.') c = '_';
        // vs_2_x and ps_2_x (the extended 2.0 model) are version 2.1.
        const bool extended = t.size() == 6 && t[3] == '2' && t[5] == 'x';
        // The length is tested first, which keeps the fixed character positions below in bounds.
        if (t.size() != 6 || (t.compare(0, 3, "vs_") != 0 && t.compare(0, 3, "ps_") != 0) || t[4] != '_' ||
            !std::isdigit(static_cast<unsigned char>(t[3])) ||
            (!extended && !std::isdigit(static_cast<unsigned char>(t[5]))))
            return false;
        vertex = t[0] == 'v';
        major = t[3] - '0';
        minor = extended ? 1 : t[5] - '0';
        // The major number goes in the second byte, the minor in the lowest: vs_2_x adds 0x0201 to
        // the vertex base, ps_3_0 adds 0x0300 to the pixel base.
        words.push_back((vertex ? kVertexShaderVersionBase : kPixelShaderVersionBase) | uint32_t(major) << 8 |
                        uint32_t(minor));
        return true;
    }

    // Gives the 32-bit pattern that def and defi store. Text left over after the number refuses
    // the operand.
    static bool Number(const std::string& text, uint32_t& bits, bool integer) {
        std::string t = Trim(text);
        if (t.empty()) return false;
        char* end = nullptr;
        if (integer) {
            long v = std::strtol(t.c_str(), &end, 10);
            bits = uint32_t(int32_t(v));
        } else {
            float f = std::strtof(t.c_str(), &end);
            // Allows the C suffix: "1.5" and "1.5f" both give 0x3FC00000.
            if (end && *end == 'f') ++end;
            std::memcpy(&bits, &f, 4);
        }
        return end && *end == '\0';
    }

    // Assembles one line without comments. Tokens collect in a local vector and reach words only
    // at the end, so a line that fails adds nothing to the stream.
    bool Statement(std::string text) {
        text = Trim(text);
        // Blank lines pass even before the version.
        if (text.empty()) return true;
        if (words.empty()) {
            if (!Version(text)) return Error("the first statement must be a shader version");
            return true;
        }
        bool coissue = false;
        // A leading "+" pairs the instruction with the one before it; it ends up as bit 30 of the
        // instruction word.
        if (text[0] == '+') coissue = true, text = Trim(text.substr(1));
        size_t space = text.find_first_of(" \t");
        std::string name = Lower(space == std::string::npos ? text : text.substr(0, space));
        std::string rest = space == std::string::npos ? "" : Trim(text.substr(space));
        std::vector<std::string> operands = SplitOperands(rest);
        // Instruction modifiers and the names that are spelled with a suffix.
        uint32_t resultModifier = 0;
        int shift = 0;
        uint32_t control = 0;
        int usage = -1, usageIndex = 0, textureType = 0;
        std::string base = name;
        if (name.rfind("dcl", 0) == 0) {
            base = "dcl";
            std::string what = name.size() > 3 && name[3] == '_' ? name.substr(4) : "";
            // The position in this table is the usage number written to the token, so the order
            // must not change.
            static const char* usages[] = {"position", "blendweight", "blendindices", "normal",     "psize",
                                           "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                           "color",    "fog",         "depth",        "sample"};
            // Sampler kinds come before the usage names, because "2d" starts with a digit and
            // would otherwise be split into an empty name and an index.
            if (what == "2d") textureType = 2;
            else if (what == "cube") textureType = 3;
            else if (what == "volume") textureType = 4;
            else if (!what.empty()) {
                // Splits the name from its index: dcl_texcoord3 gives usage 5 and index 3. Without
                // digits the index stays 0.
                size_t digits = what.find_first_of("0123456789");
                std::string u = what.substr(0, digits);
                for (int i = 0; i < 14; ++i)
                    if (u == usages[i]) usage = i;
                if (usage < 0) return Error("unknown declaration '" + name + "'");
                if (digits != std::string::npos) usageIndex = std::atoi(what.c_str() + digits);
                if (usageIndex > 15) return Error("usage index out of range");
            }
        } else {
            // Peels suffixes off from the right until no underscore is left: mul_x2_sat gives
            // first the saturate bit, then shift 1, and leaves "mul" for the opcode lookup.
            for (;;) {
                size_t u = base.rfind('_');
                if (u == std::string::npos) break;
                std::string m = base.substr(u + 1);
                if (m == "sat") resultModifier |= 1;
                else if (m == "pp") resultModifier |= 2;
                else if (m == "centroid") resultModifier |= 4;
                else if (m == "x2") shift = 1;
                else if (m == "x4") shift = 2;
                else if (m == "x8") shift = 3;
                else if (m == "d2") shift = -1;
                else if (m == "d4") shift = -2;
                else if (m == "d8") shift = -3;
                else {
                    // The position is the comparison code put in the control bits, so _gt is 1 and
                    // _le is 6. The empty first entry only keeps the count starting at 1, as 0
                    // means no comparison.
                    static const char* comparisons[] = {"", "gt", "eq", "ge", "lt", "ne", "le"};
                    bool found = false;
                    for (uint32_t i = 1; i < 7; ++i)
                        if (m == comparisons[i]) control = i, found = true;
                    if (!found) return Error("unknown instruction modifier '_" + m + "'");
                }
                base = base.substr(0, u);
            }
        }
        int opcode = -1;
        if (base == "texld" || base == "texldp" || base == "texldb") {
            // The three spellings share one opcode and differ only in the control bits: 0 plain, 1
            // for texldp, 2 for texldb.
            opcode = kOpTex;
            if (base == "texldp") control = 1;
            if (base == "texldb") control = 2;
        } else if (base == "texcrd") {
            opcode = kOpTexCoord;
        } else if (base == "if" && control) {
            // With a comparison, "if" is a different instruction that takes two sources; a bare
            // "if" goes through the name table like the rest.
            opcode = kOpIfc;
        } else if (base == "break" && control) {
            opcode = kOpBreakc;
        } else {
            opcode = OpcodeByName(base);
        }
        if (opcode < 0 || (base == "phase" && !(major == 1 && minor == 4)))
            return Error("unknown instruction '" + name + "'");
        OpcodeInfo info = OpcodeInfoFor(uint16_t(opcode));
        std::vector<uint32_t> tokens;
        if (opcode == kOpDef || opcode == kOpDefI || opcode == kOpDefB) {
            // The destination counts too: def and defi take a register and four values, defb a
            // register and one.
            size_t want = opcode == kOpDefB ? 2 : 5;
            if (operands.size() != want)
                return Error(std::string(info.name) + " takes " + std::to_string(want) + " operands");
            uint32_t token = 0;
            if (!Destination(operands[0], 0, 0, token)) return false;
            tokens.push_back(token);
            for (size_t i = 1; i < want; ++i) {
                uint32_t bits = 0;
                std::string v = Lower(operands[i]);
                // 2 stands for neither word and is refused by the next test.
                if (opcode == kOpDefB) bits = v == "true" ? 1 : v == "false" ? 0 : 2;
                if (opcode == kOpDefB ? bits > 1 : !Number(operands[i], bits, opcode == kOpDefI))
                    return Error("bad value '" + operands[i] + "'");
                tokens.push_back(bits);
            }
        } else if (opcode == kOpDcl) {
            if (operands.size() != 1) return Error("dcl takes one register");
            uint32_t dcl = 0x80000000u;
            // The usage sits in the low bits and its index from bit 16: dcl_texcoord3 gives
            // 0x80030005. A sampler's kind goes in from bit 27 instead, so dcl_2d gives
            // 0x90000000.
            if (usage >= 0) dcl |= uint32_t(usage) | uint32_t(usageIndex) << 16;
            dcl |= uint32_t(textureType) << 27;
            uint32_t token = 0;
            if (!Destination(operands[0], resultModifier, 0, token)) return false;
            tokens.push_back(dcl);
            tokens.push_back(token);
        } else {
            int count = info.operands;
            // Texture instructions changed shape between versions, so the table's count is not
            // used: "texld r0, t0, s0" from 2.0, "texld r0, t0" in 1.4 and "tex t0" before that.
            if (opcode == kOpTex || opcode == kOpTexCoord) count = major >= 2 ? 3 : (major == 1 && minor == 4) ? 2 : 1;
            // Version 3.0 dropped the two constant operands that sincos needed earlier.
            if (opcode == kOpSinCos && major == 3) count = 2;
            if (int(operands.size()) != count)
                return Error(base + " takes " + std::to_string(count) + " operand" + (count == 1 ? "" : "s"));
            for (int i = 0; i < count; ++i) {
                if (i == 0 && info.dest) {
                    uint32_t token = 0;
                    if (!Destination(operands[0], resultModifier, shift, token)) return false;
                    tokens.push_back(token);
                } else if (!Source(operands[size_t(i)], tokens)) {
                    return false;
                }
            }
        }
        // Must come before the words are appended, so that the recorded position is that of the
        // instruction word itself.
        starts.emplace_back(words.size(), line);
        uint32_t instruction = uint32_t(opcode) | control << 16;
        // From version 2 on, the instruction word holds the number of words after it, address
        // tokens included: "add r0, r1, c0" counts 3, with c[a0.x] as the last operand 4. In 1.x
        // these bits stay zero.
        if (major >= 2) instruction |= uint32_t(tokens.size() & 0xF) << 24;
        if (coissue) instruction |= 0x40000000u;
        words.push_back(instruction);
        words.insert(words.end(), tokens.begin(), tokens.end());
        return true;
    }

    // Assembles the whole text and goes on after a bad line, so that later errors are reported
    // too. Returns true only if every line assembled and the device's parser accepted the stream.
    bool Run(const char* text, size_t length) {
        bool ok = true;
        size_t start = 0;
        // Kept outside the loop, since a block comment may run over several lines; those lines are
        // still counted.
        bool inBlockComment = false;
        // "<=" also covers a last line without a newline. Text that ends in one gives an extra
        // empty line, which Statement accepts.
        while (start <= length) {
            size_t end = start;
            while (end < length && text[end] != '\n') ++end;
            ++line;
            std::string statement(text + start, end - start);
            // Comments: // and ; to the end of the line, /* */ anywhere.
            std::string kept;
            for (size_t i = 0; i < statement.size(); ++i) {
                if (inBlockComment) {
                    if (statement.compare(i, 2, "*/") == 0) inBlockComment = false, ++i;
                    continue;
                }
                if (statement.compare(i, 2, "/*") == 0) {
                    inBlockComment = true;
                    ++i;
                    continue;
                }
                if (statement.compare(i, 2, "//") == 0 || statement[i] == ';') break;
                kept += statement[i];
            }
            if (!Statement(kept)) ok = false;
            start = end + 1;
        }
        if (words.empty()) return ok ? Error("no shader version") : false;
        words.push_back(kEndToken);
        // After a failed line the stream lacks that instruction, so checking it could only add
        // misleading errors.
        if (ok) {
            ShaderCode code;
            std::string reason;
            size_t failed = 0;
            if (!ParseShaderTokens(words.data(), words.size() * 4, code, &reason, &failed)) {
                // The line of the instruction at fault (the last one for a stream that ends early).
                line = 0;
                for (const auto& [word, at] : starts)
                    if (word <= failed) line = at;
                return Error(reason);
            }
        }
        return ok;
    }
};

// Copies bytes into a new buffer that the caller must release. A null out is no error: the result
// is simply not wanted.
HRESULT Hand(const void* data, size_t bytes, ID3DXBuffer** out) {
    if (!out) return D3D_OK;
    *out = nullptr;
    HRESULT result = D3DXCreateBuffer(DWORD(bytes), out);
    if (FAILED(result)) return result;
    if (bytes) std::memcpy((*out)->GetBufferPointer(), data, bytes);
    return D3D_OK;
}

// Shared path of both entry points. Both outputs are cleared first, so a failure leaves no shader,
// and messages appear only when preprocessing or assembly fails.
HRESULT Assemble(const std::string& file, const char* source, size_t length, const D3DXMACRO* defines,
                 LPD3DXINCLUDE include, ID3DXBuffer** shader, ID3DXBuffer** errorMessages) {
    if (shader) *shader = nullptr;
    if (errorMessages) *errorMessages = nullptr;
    Assembler assembler;
    assembler.file = file;
    vantor::d3dx::PreprocessedText text;
    std::string messages;
    const size_t slash = file.find_last_of("/\\");
    // The folder handed to the preprocessor: "shaders/a.vsh" gives "shaders". Source from memory
    // and a name without a slash give an empty one.
    const std::string folder = file == "memory" || slash == std::string::npos ? "" : file.substr(0, slash);
    if (!vantor::d3dx::Preprocess(file, source, length, defines, include, folder, text, messages)) {
        // One byte more than the size, so that the buffer ends with the terminating zero and reads
        // as a C string. The result is not checked: the call fails with D3DXERR_INVALIDDATA either
        // way.
        Hand(messages.c_str(), messages.size() + 1, errorMessages);
        return D3DXERR_INVALIDDATA;
    }
    if (!assembler.Run(text.text.data(), text.text.size())) {
        // Run counted lines of the preprocessed text, so its messages go through the text's own
        // mapping before the caller sees them.
        const std::string mapped = text.MapMessages(file, assembler.errors);
        Hand(mapped.c_str(), mapped.size() + 1, errorMessages);
        return D3DXERR_INVALIDDATA;
    }
    // With a null shader this still succeeds, which lets a caller just check a source.
    return Hand(assembler.words.data(), assembler.words.size() * sizeof(DWORD), shader);
}

}  // namespace

// The flags parameter is ignored. "memory" serves as the file name in messages and tells Assemble
// that there is no folder.
HRESULT D3DXAssembleShader(LPCSTR source, UINT sourceLength, const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD,
                           ID3DXBuffer** shader, ID3DXBuffer** errorMessages) {
    if (!source) return D3DERR_INVALIDCALL;
    return Assemble("memory", source, sourceLength, defines, include, shader, errorMessages);
}

// Reads at most kMaxShaderSourceBytes. Messages and the include folder use the name as the caller
// gave it, not the resolved path.
HRESULT D3DXAssembleShaderFromFileA(LPCSTR file, const D3DXMACRO* defines, LPD3DXINCLUDE include, DWORD,
                                    ID3DXBuffer** shader, ID3DXBuffer** errorMessages) {
    if (shader) *shader = nullptr;
    if (errorMessages) *errorMessages = nullptr;
    if (!file) return D3DERR_INVALIDCALL;
    std::vector<uint8_t> bytes;
    if (!vantor::platform::ReadWholeFile(vantor::platform::ResolvePath(file), kMaxShaderSourceBytes, bytes)) {
        std::string message = std::string(file) + "(0): error: cannot read the file\n";
        Hand(message.c_str(), message.size() + 1, errorMessages);
        return D3DXERR_INVALIDDATA;
    }
    return Assemble(file, reinterpret_cast<const char*>(bytes.data()), bytes.size(), defines, include, shader,
                    errorMessages);
}

// Lists the inputs a compiled shader declares, in stream order. Call it with null semantics to get
// the count, then with an array of at least that many entries; no capacity is passed in. The count
// is written only on success.
HRESULT D3DXGetShaderInputSemantics(const DWORD* function, D3DXSEMANTIC* semantics, UINT* count) {
    if (!function || !count) return D3DERR_INVALIDCALL;
    // Read as far as the end token, at most the longest stream.
    size_t words = 1;
    while (words < kMaxShaderTokens && function[words - 1] != kEndToken) ++words;
    ShaderCode code;
    if (!ParseShaderTokens(function, words * sizeof(DWORD), code)) return D3DERR_INVALIDCALL;
    UINT n = 0;
    for (const ShaderInstruction& in : code.instructions) {
        if (in.opcode != kOpDcl) continue;
        // kRegAddress means a t register in a pixel shader but a0 in a vertex shader, hence the
        // test of the kind. Declared samplers and vertex outputs are passed over.
        bool input = in.dest.type == kRegInput || (!code.vertex && in.dest.type == kRegAddress);
        if (!input) continue;
        UINT usage = in.usage, index = in.usageIndex;
        if (!code.vertex && code.major < 3) {
            // Pixel inputs before 3.0: colours and texture coordinates by their register.
            usage = in.dest.type == kRegInput ? D3DDECLUSAGE_COLOR : D3DDECLUSAGE_TEXCOORD;
            // The register number becomes the index: a declared v1 reports colour 1 and t3 texture
            // coordinate 3.
            index = in.dest.number;
        }
        if (semantics) semantics[n] = {usage, index};
        ++n;
    }
    *count = n;
    return D3D_OK;
}
