#include "script/StdRegexp.h"

#include <algorithm>
#include <memory>

namespace halvo::script {

namespace {

// Bounds that keep a hostile pattern from costing more than a small, fixed amount.
constexpr int32_t kMaxDepth = 512;
constexpr int32_t kMaxRepeat = 1000;
constexpr size_t kMaxProgram = 1u << 16;
constexpr int32_t kMaxGroups = 200;

// ASCII classes, independent of the process locale.
bool isLower(unsigned c) {
    return c >= 'a' && c <= 'z';
}
bool isUpper(unsigned c) {
    return c >= 'A' && c <= 'Z';
}
bool isAlpha(unsigned c) {
    return isLower(c) || isUpper(c);
}
bool isDigit(unsigned c) {
    return c >= '0' && c <= '9';
}
bool isSpace(unsigned c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isHex(unsigned c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isControl(unsigned c) {
    return c < 0x20 || c == 0x7F;
}
bool isPunct(unsigned c) {
    return c > 0x20 && c < 0x7F && !isAlpha(c) && !isDigit(c);
}
bool isWord(unsigned c) {
    return isAlpha(c) || isDigit(c) || c == '_';
}

// The class a letter after "\" names (lower case) or negates (upper case); false when it names none.
bool classOf(char letter, bool (*&test)(unsigned), bool& negated) {
    negated = isUpper(static_cast<unsigned char>(letter));
    switch (negated ? static_cast<char>(letter - 'A' + 'a') : letter) {
    case 'w':
        test = isWord;
        return true;
    case 's':
        test = isSpace;
        return true;
    case 'd':
        test = isDigit;
        return true;
    case 'x':
        test = isHex;
        return true;
    case 'l':
        test = isLower;
        return true;
    case 'u':
        test = isUpper;
        return true;
    case 'a':
        test = isAlpha;
        return true;
    case 'c':
        test = isControl;
        return true;
    case 'p':
        test = isPunct;
        return true;
    default:
        return false;
    }
}

char escapedLiteral(char c) {
    switch (c) {
    case 't':
        return '\t';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 'f':
        return '\f';
    case 'v':
        return '\v';
    default:
        return c;
    }
}

} // namespace

struct StdRegexp::Node {
    enum class Kind { Empty, Char, Any, Set, Cat, Alt, Group, Repeat, Assert } kind = Kind::Empty;
    unsigned char ch = 0;
    int32_t index = -1; // set index, or capture number (-1: not capturing)
    int32_t min = 0;
    int32_t max = 0; // -1: unbounded
    Op assertion = Op::Match;
    int32_t depth = 1;
    std::vector<std::unique_ptr<Node>> kids;
};

class StdRegexpCompiler {
  public:
    using Node = StdRegexp::Node;
    using Op = StdRegexp::Op;

    StdRegexpCompiler(StdRegexp& r, const std::string& p) : re(r), pattern(p) {}

    void compile() {
        std::unique_ptr<Node> root = parseAlternation(0);
        if (!failed() && at < pattern.size())
            fail("unexpected ')'");
        if (failed())
            return;
        emit(StdRegexp::Instruction{Op::Save, 0, 0, 0});
        emitNode(*root);
        emit(StdRegexp::Instruction{Op::Save, 0, 1, 0});
        emit(StdRegexp::Instruction{Op::Match, 0, 0, 0});
        if (failed())
            re.program.clear();
    }

  private:
    bool failed() const { return !re.errorText.empty(); }
    void fail(const char* text) {
        if (re.errorText.empty())
            re.errorText = text;
    }
    bool atEnd() const { return at >= pattern.size(); }
    char peek() const { return pattern[at]; }

    static std::unique_ptr<Node> make(Node::Kind kind) {
        auto n = std::make_unique<Node>();
        n->kind = kind;
        return n;
    }

    void adopt(Node& parent, std::unique_ptr<Node> kid) {
        parent.depth = std::max(parent.depth, kid->depth + 1);
        if (parent.depth > kMaxDepth)
            fail("regexp nested too deeply");
        parent.kids.push_back(std::move(kid));
    }

    std::unique_ptr<Node> parseAlternation(int32_t nesting) {
        if (nesting > kMaxDepth) {
            fail("regexp nested too deeply");
            return make(Node::Kind::Empty);
        }
        auto alt = make(Node::Kind::Alt);
        adopt(*alt, parseSequence(nesting));
        while (!failed() && !atEnd() && peek() == '|') {
            ++at;
            adopt(*alt, parseSequence(nesting));
        }
        return alt;
    }

    std::unique_ptr<Node> parseSequence(int32_t nesting) {
        auto cat = make(Node::Kind::Cat);
        while (!failed() && !atEnd() && peek() != '|' && peek() != ')') {
            std::unique_ptr<Node> atom = parseAtom(nesting);
            if (failed())
                break;
            while (!failed() && !atEnd() &&
                   (peek() == '*' || peek() == '+' || peek() == '?' || peek() == '{'))
                atom = parseQuantifier(std::move(atom));
            adopt(*cat, std::move(atom));
        }
        return cat;
    }

    bool readCount(int32_t& value) {
        if (atEnd() || !isDigit(static_cast<unsigned char>(peek())))
            return false;
        value = 0;
        while (!atEnd() && isDigit(static_cast<unsigned char>(peek()))) {
            value = value * 10 + (peek() - '0');
            ++at;
            if (value > kMaxRepeat) {
                fail("repeat count too large");
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<Node> parseQuantifier(std::unique_ptr<Node> atom) {
        if (atom->kind == Node::Kind::Assert) {
            fail("nothing to repeat");
            return atom;
        }
        auto rep = make(Node::Kind::Repeat);
        const char q = peek();
        ++at;
        if (q == '*') {
            rep->min = 0;
            rep->max = -1;
        } else if (q == '+') {
            rep->min = 1;
            rep->max = -1;
        } else if (q == '?') {
            rep->min = 0;
            rep->max = 1;
        } else {
            if (!readCount(rep->min)) {
                fail("expected number in {}");
                return atom;
            }
            rep->max = rep->min;
            if (!atEnd() && peek() == ',') {
                ++at;
                rep->max = -1;
                if (!atEnd() && peek() != '}' && !readCount(rep->max)) {
                    fail("expected number in {}");
                    return atom;
                }
            }
            if (atEnd() || peek() != '}') {
                fail("expected '}'");
                return atom;
            }
            ++at;
            if (rep->max >= 0 && rep->max < rep->min) {
                fail("invalid repeat range");
                return atom;
            }
        }
        adopt(*rep, std::move(atom));
        return rep;
    }

    int32_t newSet() {
        re.sets.emplace_back(256, false);
        return static_cast<int32_t>(re.sets.size()) - 1;
    }

    std::unique_ptr<Node> parseSet() {
        auto node = make(Node::Kind::Set);
        node->index = newSet();
        std::vector<bool> members(256, false);
        bool negated = false;
        if (!atEnd() && peek() == '^') {
            negated = true;
            ++at;
        }
        bool any = false;
        while (!atEnd() && peek() != ']') {
            unsigned first = static_cast<unsigned char>(peek());
            ++at;
            if (first == '\\') {
                if (atEnd())
                    break;
                const char e = peek();
                ++at;
                bool (*test)(unsigned) = nullptr;
                bool negate = false;
                if (classOf(e, test, negate)) {
                    for (unsigned c = 0; c < 256; ++c)
                        if (test(c) != negate)
                            members[c] = true;
                    any = true;
                    continue;
                }
                first = static_cast<unsigned char>(escapedLiteral(e));
            }
            unsigned last = first;
            if (at + 1 < pattern.size() && peek() == '-' && pattern[at + 1] != ']') {
                ++at;
                last = static_cast<unsigned char>(peek());
                ++at;
                if (last == '\\') {
                    if (atEnd())
                        break;
                    last = static_cast<unsigned char>(escapedLiteral(peek()));
                    ++at;
                }
                if (last < first) {
                    fail("invalid range in []");
                    return node;
                }
            }
            for (unsigned c = first; c <= last; ++c)
                members[c] = true;
            any = true;
        }
        if (atEnd()) {
            fail("expected ']'");
            return node;
        }
        ++at;
        if (!any) {
            fail("empty class");
            return node;
        }
        for (unsigned c = 0; c < 256; ++c)
            re.sets[static_cast<size_t>(node->index)][c] = members[c] != negated;
        return node;
    }

    std::unique_ptr<Node> parseAtom(int32_t nesting) {
        const char c = peek();
        ++at;
        switch (c) {
        case '(': {
            auto group = make(Node::Kind::Group);
            if (at + 1 < pattern.size() && peek() == '?' && pattern[at + 1] == ':') {
                at += 2;
            } else {
                if (re.groups >= kMaxGroups) {
                    fail("too many groups");
                    return group;
                }
                group->index = ++re.groups;
            }
            adopt(*group, parseAlternation(nesting + 1));
            if (atEnd() || peek() != ')') {
                fail("expected ')'");
                return group;
            }
            ++at;
            return group;
        }
        case '[':
            return parseSet();
        case '.':
            return make(Node::Kind::Any);
        case '^':
        case '$': {
            auto a = make(Node::Kind::Assert);
            a->assertion = c == '^' ? Op::LineStart : Op::LineEnd;
            return a;
        }
        case '*':
        case '+':
        case '?':
        case '{':
            fail("nothing to repeat");
            return make(Node::Kind::Empty);
        case '\\': {
            if (atEnd()) {
                fail("trailing '\\'");
                return make(Node::Kind::Empty);
            }
            const char e = peek();
            ++at;
            if (e == 'b' || e == 'B') {
                auto a = make(Node::Kind::Assert);
                a->assertion = e == 'b' ? Op::WordEdge : Op::NotWordEdge;
                return a;
            }
            bool (*test)(unsigned) = nullptr;
            bool negate = false;
            if (classOf(e, test, negate)) {
                auto node = make(Node::Kind::Set);
                node->index = newSet();
                for (unsigned ch = 0; ch < 256; ++ch)
                    re.sets[static_cast<size_t>(node->index)][ch] = test(ch) != negate;
                return node;
            }
            auto node = make(Node::Kind::Char);
            node->ch = static_cast<unsigned char>(escapedLiteral(e));
            return node;
        }
        default: {
            auto node = make(Node::Kind::Char);
            node->ch = static_cast<unsigned char>(c);
            return node;
        }
        }
    }

    int32_t emit(StdRegexp::Instruction i) {
        if (re.program.size() >= kMaxProgram) {
            fail("regexp too large");
            return static_cast<int32_t>(re.program.size()) - 1;
        }
        re.program.push_back(i);
        return static_cast<int32_t>(re.program.size()) - 1;
    }
    int32_t here() const { return static_cast<int32_t>(re.program.size()); }
    void patch(int32_t at_, int32_t x, int32_t y) {
        if (at_ >= 0 && static_cast<size_t>(at_) < re.program.size()) {
            re.program[static_cast<size_t>(at_)].x = x;
            re.program[static_cast<size_t>(at_)].y = y;
        }
    }

    // Recursion here follows the tree, whose depth the parser bounded.
    void emitNode(const Node& n) {
        if (failed())
            return;
        switch (n.kind) {
        case Node::Kind::Empty:
            return;
        case Node::Kind::Char:
            emit({Op::Char, n.ch, 0, 0});
            return;
        case Node::Kind::Any:
            emit({Op::Any, 0, 0, 0});
            return;
        case Node::Kind::Set:
            emit({Op::Set, 0, n.index, 0});
            return;
        case Node::Kind::Assert:
            emit({n.assertion, 0, 0, 0});
            return;
        case Node::Kind::Cat:
            for (const auto& k : n.kids)
                emitNode(*k);
            return;
        case Node::Kind::Alt: {
            if (n.kids.size() == 1) {
                emitNode(*n.kids[0]);
                return;
            }
            std::vector<int32_t> exits;
            for (size_t i = 0; i < n.kids.size(); ++i) {
                if (i + 1 < n.kids.size()) {
                    const int32_t split = emit({Op::Split, 0, 0, 0});
                    emitNode(*n.kids[i]);
                    exits.push_back(emit({Op::Jump, 0, 0, 0}));
                    patch(split, split + 1, here());
                } else {
                    emitNode(*n.kids[i]);
                }
            }
            for (int32_t e : exits)
                patch(e, here(), 0);
            return;
        }
        case Node::Kind::Group:
            if (n.index >= 0)
                emit({Op::Save, 0, 2 * n.index, 0});
            emitNode(*n.kids[0]);
            if (n.index >= 0)
                emit({Op::Save, 0, 2 * n.index + 1, 0});
            return;
        case Node::Kind::Repeat: {
            const Node& body = *n.kids[0];
            for (int32_t i = 0; i < n.min && !failed(); ++i)
                emitNode(body);
            if (n.max < 0) {
                const int32_t split = emit({Op::Split, 0, 0, 0});
                emitNode(body);
                emit({Op::Jump, 0, split, 0});
                patch(split, split + 1, here());
                return;
            }
            std::vector<int32_t> splits;
            for (int32_t i = n.min; i < n.max && !failed(); ++i) {
                splits.push_back(emit({Op::Split, 0, 0, 0}));
                emitNode(body);
            }
            for (int32_t s : splits)
                patch(s, s + 1, here());
            return;
        }
        }
    }

    StdRegexp& re;
    const std::string& pattern;
    size_t at = 0;
};

StdRegexp::StdRegexp(const std::string& pattern) {
    StdRegexpCompiler(*this, pattern).compile();
    if (!errorText.empty()) {
        program.clear();
        sets.clear();
    }
}

size_t StdRegexp::footprint() const noexcept {
    size_t bytes = program.capacity() * sizeof(Instruction) + sets.capacity() * sizeof(sets[0]);
    for (const std::vector<bool>& set : sets)
        bytes += set.capacity() / 8;
    return bytes;
}

bool StdRegexp::match(const char* text, int32_t length, std::vector<Span>& spans) const {
    return run(text, length, 0, true, spans);
}

bool StdRegexp::search(const char* text, int32_t length, int32_t start, std::vector<Span>& spans) const {
    if (start < 0 || start > length)
        return false;
    return run(text, length, start, false, spans);
}

bool StdRegexp::run(const char* text, int32_t length, int32_t start, bool whole,
                    std::vector<Span>& spans) const {
    spans.clear();
    if (program.empty())
        return false;
    const size_t slots = 2 * static_cast<size_t>(groups + 1);
    struct List {
        std::vector<int32_t> pcs;
        std::vector<int32_t> caps;
        void clear() {
            pcs.clear();
            caps.clear();
        }
    };
    List current;
    List next;
    std::vector<uint32_t> mark(program.size(), 0);
    uint32_t generation = 0;
    std::vector<int32_t> stackPcs;
    std::vector<int32_t> stackCaps;
    std::vector<int32_t> caps(slots, -1);
    std::vector<int32_t> best;
    const auto byte = [text](int32_t i) { return static_cast<unsigned char>(text[i]); };

    // Follows jumps, splits, saves and assertions from `pc` at `pos` with an explicit stack, adding
    // the threads that wait on a character (or Match) to `list` in priority order.
    const auto addThread = [&](List& list, int32_t pc0, const int32_t* caps0, int32_t pos) {
        stackPcs.assign(1, pc0);
        stackCaps.assign(caps0, caps0 + slots);
        while (!stackPcs.empty()) {
            int32_t pc = stackPcs.back();
            stackPcs.pop_back();
            caps.assign(stackCaps.end() - static_cast<std::ptrdiff_t>(slots), stackCaps.end());
            stackCaps.resize(stackCaps.size() - slots);
            for (;;) {
                if (mark[static_cast<size_t>(pc)] == generation)
                    break;
                mark[static_cast<size_t>(pc)] = generation;
                const Instruction& ins = program[static_cast<size_t>(pc)];
                bool alive = true;
                switch (ins.op) {
                case Op::Jump:
                    pc = ins.x;
                    continue;
                case Op::Split:
                    stackPcs.push_back(ins.y);
                    stackCaps.insert(stackCaps.end(), caps.begin(), caps.end());
                    pc = ins.x;
                    continue;
                case Op::Save:
                    caps[static_cast<size_t>(ins.x)] = pos;
                    ++pc;
                    continue;
                case Op::LineStart:
                    alive = pos == 0;
                    break;
                case Op::LineEnd:
                    alive = pos == length;
                    break;
                case Op::WordEdge:
                case Op::NotWordEdge: {
                    const bool before = pos > 0 && isWord(byte(pos - 1));
                    const bool after = pos < length && isWord(byte(pos));
                    alive = (before != after) == (ins.op == Op::WordEdge);
                    break;
                }
                default:
                    list.pcs.push_back(pc);
                    list.caps.insert(list.caps.end(), caps.begin(), caps.end());
                    alive = false;
                    break;
                }
                if (!alive)
                    break;
                ++pc;
            }
        }
    };

    const std::vector<int32_t> fresh(slots, -1);
    ++generation;
    addThread(current, 0, fresh.data(), start);
    bool matched = false;
    for (int32_t pos = start;; ++pos) {
        ++generation;
        next.clear();
        for (size_t t = 0; t < current.pcs.size(); ++t) {
            const Instruction& ins = program[static_cast<size_t>(current.pcs[t])];
            const int32_t* threadCaps = current.caps.data() + t * slots;
            bool advance = false;
            if (ins.op == Op::Match) {
                if (whole && pos != length)
                    continue;
                matched = true;
                best.assign(threadCaps, threadCaps + slots);
                break; // lower-priority threads lose to this one
            }
            if (pos < length) {
                if (ins.op == Op::Char)
                    advance = byte(pos) == ins.ch;
                else if (ins.op == Op::Any)
                    advance = true;
                else if (ins.op == Op::Set)
                    advance = sets[static_cast<size_t>(ins.x)][byte(pos)];
            }
            if (advance)
                addThread(next, current.pcs[t] + 1, threadCaps, pos + 1);
        }
        if (pos >= length)
            break;
        std::swap(current, next);
        if (!matched && !whole)
            addThread(current, 0, fresh.data(), pos + 1);
        // An unanchored search keeps trying later starts until it has a match.
        if (current.pcs.empty() && (matched || whole))
            break;
    }
    if (!matched)
        return false;
    spans.resize(static_cast<size_t>(groups + 1));
    for (size_t g = 0; g < spans.size(); ++g) {
        spans[g].begin = best[2 * g];
        spans[g].end = best[2 * g + 1];
        if (spans[g].begin < 0 || spans[g].end < 0)
            spans[g] = Span{};
    }
    return true;
}

} // namespace halvo::script
