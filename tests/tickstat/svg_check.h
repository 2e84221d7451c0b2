// What a picture shows, read back from its SVG as a viewer would draw it:
// where its texts sit (to find two that cover each other) and which marks
// are drawn in a colour. Text extents are estimated from the font size, a
// little wider than a sans-serif font draws, so a pass is on the safe side.
#pragma once

#include <cstddef>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace svg_check {

struct box {
    double left, top, right, bottom;
    std::string text;
};

inline std::string attribute(const std::string& tag, const std::string& name)
{
    std::smatch m;
    return std::regex_search(tag, m, std::regex(" " + name + "=\"([^\"]*)\"")) ? m[1].str() : "";
}

inline std::size_t code_points(const std::string& s)
{
    std::size_t n = 0;
    for (const char c : s) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

// Every unrotated text's box.
inline std::vector<box> texts(const std::string& svg)
{
    std::vector<box> out;
    const std::regex text("<text([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
        const std::string tag = (*it)[1];
        if (!attribute(tag, "transform").empty()) {
            continue;
        }
        std::string content = (*it)[2];
        content = std::regex_replace(content, std::regex("&[a-z#0-9]+;"), "x");
        const std::string size_text = attribute(tag, "font-size");
        const double size = size_text.empty() ? 12 : std::stod(size_text);
        const double w = 0.62 * size * static_cast<double>(code_points(content));
        const double x = std::stod(attribute(tag, "x"));
        const double y = std::stod(attribute(tag, "y"));
        const std::string anchor = attribute(tag, "text-anchor");
        const double left = anchor == "end" ? x - w : anchor == "middle" ? x - w / 2 : x;
        out.push_back({left, y - 0.8 * size, left + w, y + 0.2 * size, (*it)[2]});
    }
    return out;
}

// Pairs of texts that cover each other.
inline std::vector<std::pair<std::string, std::string>> overlapping_texts(const std::string& svg)
{
    const std::vector<box> b = texts(svg);
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        for (std::size_t j = i + 1; j < b.size(); ++j) {
            if (b[i].left < b[j].right && b[j].left < b[i].right && b[i].top < b[j].bottom &&
                b[j].top < b[i].bottom) {
                out.emplace_back(b[i].text, b[j].text);
            }
        }
    }
    return out;
}

struct rect {
    double x, y, width, height;
};

// The texts that reach beyond a picture `width` wide.
inline std::vector<std::string> texts_beyond(const std::string& svg, double width)
{
    std::vector<std::string> out;
    for (const box& b : texts(svg)) {
        if (b.left < 0 || b.right > width) {
            out.push_back(b.text);
        }
    }
    return out;
}

// The rectangles filled with `colour`.
inline std::vector<rect> rects_of(const std::string& svg, const std::string& colour)
{
    std::vector<rect> out;
    const std::regex rect("<rect([^>]*)/>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
        const std::string tag = (*it)[1];
        if (attribute(tag, "fill") == colour) {
            out.push_back({std::stod(attribute(tag, "x")), std::stod(attribute(tag, "y")),
                           std::stod(attribute(tag, "width")), std::stod(attribute(tag, "height"))});
        }
    }
    return out;
}

}  // namespace svg_check
