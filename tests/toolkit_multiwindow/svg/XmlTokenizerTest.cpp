#include "toolkit_multiwindow/svg/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace xml_tokenizer_test {

namespace {

using Toolkit::svg::XmlTokenizer;

// Records the event stream as text: "<a x=1>", "</a>", "'text'".
class EventLog : public XmlTokenizer::Handler {
  public:
    void startElement(std::string_view name,
                      const std::vector<XmlTokenizer::Attribute>& attributes) override {
        std::string e = "<" + std::string(name);
        for (const auto& a : attributes)
            e += " " + a.name + "=" + a.value;
        events.push_back(e + ">");
        ++depth;
        maxDepth = std::max(maxDepth, depth);
    }
    void endElement(std::string_view name) override {
        events.push_back("</" + std::string(name) + ">");
        --depth;
    }
    void text(std::string_view text) override { events.push_back("'" + std::string(text) + "'"); }

    std::vector<std::string> events;
    int depth = 0;
    int maxDepth = 0;
};

std::vector<std::string> eventsOf(const std::string& xml) {
    EventLog log;
    XmlTokenizer::tokenize(xml, log);
    EXPECT_EQ(log.depth, 0) << "stream not balanced for " << xml;
    return log.events;
}

using Events = std::vector<std::string>;

TEST(XmlTokenizerTest, ElementsAttributesAndText) {
    EXPECT_EQ(eventsOf("<?xml version='1.0'?><!-- c --><a x=\"1\" y='two'><b/>hi</a>"),
              (Events{"<a x=1 y=two>", "<b>", "</b>", "'hi'", "</a>"}));
    // Lenient: unquoted values, a valueless attribute, spaces around '='.
    EXPECT_EQ(eventsOf("<a x=1 checked y = \"2\">"), (Events{"<a x=1 checked= y=2>", "</a>"}));
    EXPECT_EQ(eventsOf("<style><![CDATA[.a{fill:red} & <b>]]></style>"),
              (Events{"<style>", "'.a{fill:red} & <b>'", "</style>"}));
}

struct EntityCase {
    const char* raw;
    const char* expanded;
};

TEST(XmlTokenizerTest, OnlyPredefinedAndNumericEntitiesExpand) {
    const EntityCase cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#x20AC;", "\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&nbsp;&lol;", "&nbsp;&lol;"},
        {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"},
        {"&#12a;", "&#12a;"},
        {"a & b;", "a & b;"},
        {"&amp", "&amp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XmlTokenizer::expandEntities(c.raw), c.expanded) << c.raw;
}

TEST(XmlTokenizerTest, DoctypeAndItsInternalSubsetAreIgnored) {
    const std::string laughs = "<!DOCTYPE svg [ <!ENTITY lol \"lol\"> <!ENTITY lol2 \"&lol;&lol;&lol;\"> "
                               "<!ENTITY ext SYSTEM \"file:///etc/passwd\"> ]>"
                               "<svg a=\"&lol2;&ext;\">&lol2;</svg>";
    EXPECT_EQ(eventsOf(laughs), (Events{"<svg a=&lol2;&ext;>", "'&lol2;'", "</svg>"}));
    // A '>' inside a quoted part of the declaration does not end it.
    EXPECT_EQ(eventsOf("<!DOCTYPE x \"a>b\"><a/>"), (Events{"<a>", "</a>"}));
}

TEST(XmlTokenizerTest, StreamIsAlwaysBalanced) {
    EXPECT_EQ(eventsOf("</x><a><b></a>"), (Events{"<a>", "<b>", "</b>", "</a>"}));
    EXPECT_EQ(eventsOf("<a><b>"), (Events{"<a>", "<b>", "</b>", "</a>"}));
    EXPECT_EQ(eventsOf("<a></c></a>"), (Events{"<a>", "</a>"}));
    // An unterminated tag, a lone '<', a truncated comment.
    EXPECT_EQ(eventsOf("<a x='1"), (Events{"<a x=1>", "</a>"}));
    EXPECT_EQ(eventsOf("<a>1 < 2</a>"), (Events{"<a>", "'1 < 2'", "</a>"}));
    EXPECT_EQ(eventsOf("<a><!-- never closed"), (Events{"<a>", "</a>"}));
}

TEST(XmlTokenizerTest, NestingBeyondTheLimitIsSkipped) {
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<g>";
    deep += "text";
    for (int i = 0; i < 10000; ++i)
        deep += "</g>";
    deep += "<after/>";
    EventLog log;
    XmlTokenizer::tokenize(deep, log);
    EXPECT_EQ(log.maxDepth, static_cast<int>(XmlTokenizer::kMaxDepth));
    EXPECT_EQ(log.depth, 0);
    EXPECT_EQ(log.events.back(), "</after>");
    for (const auto& e : log.events)
        EXPECT_NE(e, "'text'");
}

TEST(XmlTokenizerTest, AttributesBeyondTheLimitAreIgnored) {
    std::string tag = "<a";
    for (size_t i = 0; i < XmlTokenizer::kMaxAttributes + 50; ++i)
        tag += " a" + std::to_string(i) + "='v'";
    tag += "/>";
    class Counter : public XmlTokenizer::Handler {
      public:
        void startElement(std::string_view, const std::vector<XmlTokenizer::Attribute>& a) override {
            count = a.size();
        }
        void endElement(std::string_view) override {}
        void text(std::string_view) override {}
        size_t count = 0;
    } counter;
    XmlTokenizer::tokenize(tag, counter);
    EXPECT_EQ(counter.count, XmlTokenizer::kMaxAttributes);
}

} // namespace

} // namespace xml_tokenizer_test
