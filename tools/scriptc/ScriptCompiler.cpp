#include "tools/scriptc/ScriptCompiler.h"

#include "script/ClosureObject.h"
#include "script/FunctionProto.h"
#include "script/SquirrelApi.h"
#include "script/StringObject.h"
#include "script/UserDataObject.h"
#include "script/Vm.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <ostream>
#include <sstream>
#include <vector>

namespace halvo::tools {

namespace {

namespace fs = std::filesystem;
using script::FunctionProto;
using script::Instruction;
using script::Value;

// Each opcode's name and the kinds of its arguments 0, 1, 2 and 3, in the order of script::Op:
using script::kOpcodes;

// One argument as its kind shows it; `wide` is argument 1 (32 bits), the others are bytes.
std::string operand(char kind, int32_t value, bool wide, size_t pc) {
    std::ostringstream s;
    switch (kind) {
    case 'R':
    case 'T':
    case 'B':
    case 'V':
    case 'E':
        if ((!wide && value == script::kNoTarget) || value < 0)
            s << '_';
        else
            s << 'R' << value;
        break;
    case 'K':
    case 'L':
        s << 'K' << (value & ~script::kIdentifierLookup);
        break;
    case 'J':
        s << "->" << (static_cast<int64_t>(pc) + 1 + value);
        break;
    case 'F':
        s << 'F' << value;
        break;
    case 'O':
        s << 'O' << value;
        break;
    case 'f': {
        float f = 0;
        std::memcpy(&f, &value, sizeof f);
        s << f;
        break;
    }
    default:
        s << value;
        break;
    }
    return s.str();
}

struct CompileReport {
    std::string message;
    std::string source;
    SQInteger line = 0;
    SQInteger column = 0;
    bool seen = false;
};

void reportCompileError(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line,
                        SQInteger column) {
    auto* report = static_cast<CompileReport*>(sq_getforeignptr(v));
    if (report == nullptr || report->seen)
        return;
    report->seen = true;
    report->message = desc != nullptr ? desc : "";
    report->source = source != nullptr ? source : "";
    report->line = line;
    report->column = column;
}

SQInteger appendBytes(SQUserPointer up, SQUserPointer data, SQInteger n) {
    auto* out = static_cast<std::string*>(up);
    out->append(static_cast<const char*>(data), static_cast<size_t>(n));
    return n;
}

std::string text(const Value& v) {
    std::ostringstream s;
    switch (v.type()) {
    case OT_NULL:
        return "null";
    case OT_INTEGER:
        s << v.asInteger();
        return s.str();
    case OT_FLOAT:
        s << v.asFloat();
        return s.str();
    case OT_STRING: {
        s << '"';
        for (char c : v.as<script::StringObject>()->view()) {
            if (c == '"' || c == '\\')
                s << '\\' << c;
            else if (std::isprint(static_cast<unsigned char>(c)))
                s << c;
            else
                s << "\\x" << std::hex << std::setw(2) << std::setfill('0')
                  << (static_cast<unsigned>(c) & 0xFFu) << std::dec;
        }
        s << '"';
        return s.str();
    }
    case OT_USERDATA:
        s << "userdata(" << v.as<script::UserDataObject>()->size() << " bytes)";
        return s.str();
    default:
        return "?";
    }
}

void listFunction(const FunctionProto* p, const std::string& path, std::ostream& out) {
    out << "function " << path << " " << text(p->name) << " source " << text(p->sourceName) << "\n"
        << "  literals " << p->literals.size() << ", parameters " << p->parameters.size() << ", outers "
        << p->outers.size() << ", locals " << p->locals.size() << ", line infos " << p->lines.size()
        << ", default parameters " << p->defaultParams.size() << ", instructions " << p->code.size()
        << ", functions " << p->functions.size() << ", stack size " << p->stackSize << ", flags "
        << ((p->varParams ? 1 : 0) | (p->generator ? 2 : 0)) << "\n";
    for (size_t k = 0; k < p->literals.size(); ++k)
        out << "  literal " << k << ": " << text(p->literals[k]) << "\n";
    for (size_t k = 0; k < p->parameters.size(); ++k)
        out << "  parameter " << k << ": " << text(p->parameters[k]) << "\n";
    for (size_t k = 0; k < p->outers.size(); ++k)
        out << "  outer " << k << ": kind " << static_cast<uint32_t>(p->outers[k].kind) << " source "
            << text(p->outers[k].source) << " name " << text(p->outers[k].name) << "\n";
    for (const auto& l : p->locals)
        out << "  local " << text(l.name) << " at " << l.pos << " from " << l.start << " to " << l.end
            << "\n";
    for (const auto& l : p->lines)
        out << "  line " << l.line << " at " << l.op << "\n";
    for (size_t k = 0; k < p->defaultParams.size(); ++k)
        out << "  default " << k << ": R" << p->defaultParams[k] << "\n";
    for (size_t pc = 0; pc < p->code.size(); ++pc) {
        const Instruction& i = p->code[pc];
        out << "  " << std::setw(5) << pc << "  " << std::left << std::setw(11)
            << ScriptCompiler::opcodeName(static_cast<int>(i.op)) << std::right;
        const size_t index = static_cast<size_t>(i.op);
        const char* kinds = index < std::size(kOpcodes) ? kOpcodes[index].kinds : "IIII";
        const int32_t args[4] = {i.arg0, i.arg1, i.arg2, i.arg3};
        for (int a = 0; a < 4; ++a)
            if (kinds[a] != '-')
                out << " " << operand(kinds[a], args[a], a == 1, pc);
        const bool literalInArg1 = kinds[1] == 'K' || kinds[1] == 'L';
        const int32_t lit = i.arg1 & ~script::kIdentifierLookup;
        if (literalInArg1 && lit >= 0 && static_cast<size_t>(lit) < p->literals.size())
            out << "    ; " << text(p->literals[static_cast<size_t>(lit)]);
        out << "\n";
    }
    for (size_t k = 0; k < p->functions.size(); ++k)
        listFunction(p->functions[k].as<FunctionProto>(), path + "." + std::to_string(k), out);
}

// Follows line markers of the forms "# 12 "file"" and "#line 12 "file"".
bool readLineMarker(const std::string& t, size_t pos, int& line, std::string& file) {
    size_t k = pos + 1;
    if (t.compare(k, 4, "line") == 0)
        k += 4;
    while (k < t.size() && t[k] == ' ')
        ++k;
    if (k >= t.size() || !std::isdigit(static_cast<unsigned char>(t[k])))
        return false;
    int number = 0;
    while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])) && number < 100000000)
        number = number * 10 + (t[k++] - '0');
    while (k < t.size() && t[k] == ' ')
        ++k;
    if (k < t.size() && t[k] == '"') {
        const size_t end = t.find('"', k + 1);
        if (end != std::string::npos)
            file = t.substr(k + 1, end - k - 1);
    }
    line = number - 1; // the marker's own line end brings the next line to `number`
    return true;
}

} // namespace

const char* ScriptCompiler::opcodeName(int opcode) noexcept {
    if (opcode < 0 || static_cast<size_t>(opcode) >= std::size(kOpcodes))
        return "?";
    return kOpcodes[opcode].name;
}

bool ScriptCompiler::parseArguments(int argc, const char* const* argv, Options& options, std::ostream& err) {
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (arg == "--list") {
            options.list = true;
        } else if (arg == "-o" && k + 1 < argc) {
            options.output = argv[++k];
        } else if (arg == "--name" && k + 1 < argc && argv[k + 1][0] != '\0') {
            options.name = argv[++k];
        } else if (!arg.empty() && arg[0] != '-' && options.input.empty()) {
            options.input = arg;
        } else {
            options.input.clear();
            break;
        }
    }
    if (options.input.empty() || (options.output.empty() && !options.list)) {
        err << "usage: halvo_scriptc <source> [-o <stream>] [--name <source name>] [--list]\n"
               "  compiles a script into a compiled stream; embed names resolve against the working folder\n";
        return false;
    }
    return true;
}

int ScriptCompiler::warnOldNewSlots(const std::string& t, const std::string& sourceName, std::ostream& err) {
    std::string file = sourceName;
    int line = 1;
    size_t lineStart = 0;
    int warnings = 0;
    size_t k = 0;
    auto newline = [&](size_t at) {
        ++line;
        lineStart = at + 1;
    };
    while (k < t.size()) {
        const char c = t[k];
        if (c == '\n') {
            newline(k);
            ++k;
        } else if (c == '#' && t.find_first_not_of(" \t", lineStart) == k) {
            readLineMarker(t, k, line, file);
            k = t.find('\n', k);
            if (k == std::string::npos)
                break;
        } else if (c == '/' && k + 1 < t.size() && t[k + 1] == '/') {
            k = t.find('\n', k);
            if (k == std::string::npos)
                break;
        } else if (c == '/' && k + 1 < t.size() && t[k + 1] == '*') {
            k += 2;
            while (k < t.size() && !(t[k] == '*' && k + 1 < t.size() && t[k + 1] == '/')) {
                if (t[k] == '\n')
                    newline(k);
                ++k;
            }
            k += 2;
        } else if (c == '@' && k + 1 < t.size() && t[k + 1] == '"') {
            k += 2;
            while (k < t.size()) {
                if (t[k] == '"' && !(k + 1 < t.size() && t[k + 1] == '"'))
                    break;
                if (t[k] == '"')
                    ++k;
                else if (t[k] == '\n')
                    newline(k);
                ++k;
            }
            ++k;
        } else if (c == '"' || c == '\'') {
            ++k;
            while (k < t.size() && t[k] != c && t[k] != '\n') {
                if (t[k] == '\\')
                    ++k;
                ++k;
            }
            ++k;
        } else if (c == '<' && k + 1 < t.size() && t[k + 1] == '-') {
            err << file << ":" << line << ":" << (k - lineStart + 1)
                << ": warning: \"<-\" is a comparison with a negated operand, not a new slot (use \":=\")\n";
            ++warnings;
            k += 2;
        } else {
            ++k;
        }
    }
    return warnings;
}

int ScriptCompiler::run(const Options& options, std::ostream& out, std::ostream& err) {
    std::error_code ignored;
    if (!options.output.empty())
        fs::remove(options.output, ignored); // a failed build must not leave a stale stream behind

    std::ifstream in(options.input, std::ios::binary);
    if (!in) {
        err << options.input << ":0:0: cannot open the source file\n";
        return 1;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    const std::string source = buffer.str();
    const std::string& name = options.name.empty() ? options.input : options.name;
    warnOldNewSlots(source, name, err);

    CompileReport report;
    HSQUIRRELVM v = sq_open(1024, 0, 0);
    if (v == nullptr) {
        err << options.input << ":0:0: the script engine could not be opened\n";
        return 1;
    }
    sq_setforeignptr(v, &report);
    sq_setcompilererrorhandler(v, reportCompileError);
    int status = 0;
    std::string stream;
    if (SQ_FAILED(sq_compilebuffer(v, source.data(), static_cast<SQInteger>(source.size()), name.c_str(),
                                   SQTrue))) {
        err << report.source << ":" << report.line << ":" << report.column << ": " << report.message << "\n";
        status = 1;
    } else {
        if (options.list)
            listFunction(v->at(-1).as<script::ClosureObject>()->proto(), "0", out);
        if (SQ_FAILED(sq_writeclosure(v, appendBytes, &stream))) {
            sq_getlasterror(v);
            const SQChar* message = nullptr;
            sq_getstring(v, -1, &message);
            err << options.input << ":0:0: " << (message != nullptr ? message : "cannot write the stream")
                << "\n";
            status = 1;
        }
    }
    sq_close(v);
    if (status != 0 || options.output.empty())
        return status;

    // Written beside the target and renamed, so no reader ever sees half a stream.
    const std::string temporary = options.output + ".part";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(stream.data(), static_cast<std::streamsize>(stream.size()));
        if (!file.flush()) {
            fs::remove(temporary, ignored);
            err << options.output << ":0:0: cannot write the output file\n";
            return 1;
        }
    }
    fs::rename(temporary, options.output, ignored);
    if (ignored) {
        fs::remove(temporary, ignored);
        err << options.output << ":0:0: cannot write the output file\n";
        return 1;
    }
    return 0;
}

} // namespace halvo::tools
