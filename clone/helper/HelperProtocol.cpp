/*
 * Turns commands into lines and back, and cuts the incoming bytes into lines. Escaping leaves no
 * raw line feed in an argument, so LineBuffer can split on line feeds before decodeCommand looks
 * at blanks and backslashes.
 */
#include "clone/helper/HelperProtocol.h"

namespace qvclone::helper {

std::string escapeArgument(std::string_view argument)
{
    std::string out;
    out.reserve(argument.size());
    for (char c : argument) {
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case ' ':
            out += "\\ ";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string encodeCommand(std::string_view verb, const std::vector<std::string>& arguments)
{
    std::string line(verb);
    if (verb != kVerbAbort) {
        line += ' ';
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0)
                line += ' ';
            line += escapeArgument(arguments[i]);
        }
    }
    line += '\n';
    return line;
}

bool decodeCommand(std::string_view line, HelperCommand& command)
{
    command = {};
    size_t blank = line.find(' ');
    command.verb = std::string(line.substr(0, blank));
    if (command.verb.empty())
        return false;
    if (blank == std::string_view::npos)
        return true;
    std::string_view text = line.substr(blank + 1);
    // "TYPE " with nothing after the blank has no arguments, not one empty argument.
    if (text.empty())
        return true;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == ' ') {
            command.arguments.push_back(std::move(current));
            current.clear();
            continue;
        }
        if (c != '\\') {
            current += c;
            continue;
        }
        if (++i == text.size())
            return false;
        char escaped = text[i];
        // Any character but "r" and "n" stands for itself, which covers the escaped blank and
        // backslash.
        current += escaped == 'r' ? '\r' : (escaped == 'n' ? '\n' : escaped);
    }
    command.arguments.push_back(std::move(current));
    return true;
}

void LineBuffer::append(std::string_view bytes)
{
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.append(bytes);
}

bool LineBuffer::nextLine(std::string& line)
{
    size_t end = buffer_.find('\n', start_);
    if (end == std::string::npos) {
        // Lines already handed out are erased only here, so pending() holds just the unfinished
        // tail once nextLine has returned false, not before.
        buffer_.erase(0, start_);
        start_ = 0;
        return false;
    }
    line.assign(buffer_, start_, end - start_);
    start_ = end + 1;
    return true;
}

} // namespace qvclone::helper
