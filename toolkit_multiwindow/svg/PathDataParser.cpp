#include "toolkit_multiwindow/svg/PathDataParser.h"

#include "toolkit_multiwindow/svg/PathBuilder.h"
#include "toolkit_multiwindow/svg/SvgScanner.h"

#include <cctype>

namespace Toolkit::svg {

namespace {

int argumentCount(char command) {
    switch (std::tolower(static_cast<unsigned char>(command))) {
    case 'm':
    case 'l':
    case 't':
        return 2;
    case 'h':
    case 'v':
        return 1;
    case 'c':
        return 6;
    case 's':
    case 'q':
        return 4;
    case 'a':
        return 7;
    case 'z':
        return 0;
    default:
        return -1;
    }
}

bool readArguments(SvgScanner& s, char command, float* a, int count) {
    const bool arc = command == 'a' || command == 'A';
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            s.skipCommaSpaces();
        if (arc && (i == 3 || i == 4)) {
            bool f = false;
            if (!s.flag(f))
                return false;
            a[i] = f ? 1.0f : 0.0f;
        } else if (!s.number(a[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

void PathDataParser::parse(std::string_view data, PathBuilder& b) {
    SvgScanner s(data);
    char command = 0;
    char previous = 0;
    // The last control point of a cubic or quadratic, for the smooth forms.
    float lastCx = 0.0f;
    float lastCy = 0.0f;
    bool first = true;
    for (;;) {
        if (b.ranOut())
            return;
        s.skipSpaces();
        if (s.atEnd())
            return;
        const char c = s.peek();
        if (std::isalpha(static_cast<unsigned char>(c))) {
            if (argumentCount(c) < 0)
                return;
            command = c;
            s.advance();
        } else {
            // Implicit repetition of the previous command; after a move it draws lines.
            if (command == 0 || command == 'z' || command == 'Z')
                return;
            if (command == 'M')
                command = 'L';
            else if (command == 'm')
                command = 'l';
        }
        if (first && command != 'M' && command != 'm')
            return;
        first = false;

        const int count = argumentCount(command);
        float a[7] = {};
        s.skipSpaces();
        if (count > 0 && !readArguments(s, command, a, count))
            return;
        s.skipCommaSpaces();

        const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
        const float ox = relative ? b.currentX() : 0.0f;
        const float oy = relative ? b.currentY() : 0.0f;
        const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(command)));
        const char prevKind = static_cast<char>(std::tolower(static_cast<unsigned char>(previous)));
        switch (kind) {
        case 'm':
            b.moveTo(ox + a[0], oy + a[1]);
            break;
        case 'l':
            b.lineTo(ox + a[0], oy + a[1]);
            break;
        case 'h':
            b.lineTo(ox + a[0], b.currentY());
            break;
        case 'v':
            b.lineTo(b.currentX(), oy + a[0]);
            break;
        case 'c':
            b.cubicTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3], ox + a[4], oy + a[5]);
            lastCx = ox + a[2];
            lastCy = oy + a[3];
            break;
        case 's': {
            float c1x = b.currentX();
            float c1y = b.currentY();
            if (prevKind == 'c' || prevKind == 's') {
                c1x = 2.0f * b.currentX() - lastCx;
                c1y = 2.0f * b.currentY() - lastCy;
            }
            b.cubicTo(c1x, c1y, ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
            lastCx = ox + a[0];
            lastCy = oy + a[1];
            break;
        }
        case 'q':
            b.quadTo(ox + a[0], oy + a[1], ox + a[2], oy + a[3]);
            lastCx = ox + a[0];
            lastCy = oy + a[1];
            break;
        case 't': {
            float qx = b.currentX();
            float qy = b.currentY();
            if (prevKind == 'q' || prevKind == 't') {
                qx = 2.0f * b.currentX() - lastCx;
                qy = 2.0f * b.currentY() - lastCy;
            }
            b.quadTo(qx, qy, ox + a[0], oy + a[1]);
            lastCx = qx;
            lastCy = qy;
            break;
        }
        case 'a':
            b.arcTo(a[0], a[1], a[2], a[3] != 0.0f, a[4] != 0.0f, ox + a[5], oy + a[6]);
            break;
        case 'z':
            b.close();
            break;
        default:
            return;
        }
        previous = command;
    }
}

} // namespace Toolkit::svg
