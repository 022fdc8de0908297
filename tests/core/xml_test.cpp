/*
 * Tests for the XML document: values passed to addChild are written as the default output stream
 * would format them, and writer calls chain. A document rendered by toString parses back with its
 * names, attributes and text intact. saveFile replaces an existing file and leaves nothing else in
 * its folder. Misuse raises runtime_error, logic_error or invalid_argument depending on the case.
 * Each test builds a tree from getRoot, writes it out, then parses or loads it and reads it back
 * through the same node type.
 */
#include "TempDir.h"

#include <quenra/Xml.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace Quenra;

namespace {

// Reference text for a value: whatever operator<< gives with default stream settings, six
// significant digits, so 1.f / 3.f becomes "0.333333".
template <class T>
std::string streamed(T v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

} // namespace

TEST(Xml, NumbersAreWrittenInDefaultStreamForm) {
    XmlDocument doc;
    XmlWriterNode root = doc.getRoot().addChild("values");
    // The floats cover a value with no exact binary form, a repeating fraction, one that switches
    // to exponent form (1e7f streams as "1e+07"), a negative, one needing more than six digits
    // (123456.7f streams as "123457"), and zero.
    for (float v : {0.1f, 1.f / 3.f, 1e7f, -2.5f, 123456.7f, 0.f}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(root.addChild("f", v).getValue(), streamed(v));
        // The widened double carries extra binary digits, so this checks that the double overload
        // also uses the default six-digit form rather than full precision.
        EXPECT_EQ(root.addChild("d", double(v)).getValue(), streamed(double(v)));
    }
    EXPECT_EQ(root.addChild("i", -42).getValue(), "-42");
    // 4000000000 is beyond the int range, so a wrong overload would print it wrapped to a negative
    // number.
    EXPECT_EQ(root.addChild("u", 4000000000u).getValue(), "4000000000");
    EXPECT_EQ(root.addChild("b", true).getValue(), "true");
    // A colour is written as its three components, separated by spaces, each in the default float
    // form.
    EXPECT_EQ(root.addChild("c", Rgb(1.f, 0.5f, 0.25f)).getValue(), "1 0.5 0.25");
    EXPECT_EQ(root.addChild("c", Rgb(1.f / 3.f, 0.f, -1.f)).getValue(), "0.333333 0 -1");
}

TEST(Xml, WritersReturnTheNodeWritten) {
    XmlDocument doc;
    XmlWriterNode scene = doc.getRoot().addChild("scene");
    // addAttribute answers the element itself, addChild the new child, so calls chain.
    XmlWriterNode map = scene.addChild("map").addAttribute("class", "Solid").addAttribute("id", 7);
    EXPECT_EQ(map.getName(), "map");
    map.setValue(Rgb(0.f, 1.f, 0.f));
    XmlWriterNode inner = scene.addChild("amountB").addChild("map");
    inner.addAttribute("class", "Mix");
    inner.addAttribute("class", "Solid"); // replaces, no duplicate attribute

    // Checks are made on a parsed copy of toString, so they test the written text rather than the
    // in-memory tree.
    const XmlDocument back = XmlDocument::parse(doc.toString());
    const XmlWriterNode s = back.getRoot().getChild("scene");
    ASSERT_TRUE(s);
    const auto children = s.getChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].getName(), "map");
    EXPECT_EQ(children[0].getAttribute("class"), "Solid");
    EXPECT_EQ(children[0].getAttribute("id"), "7");
    EXPECT_EQ(children[0].getValue(), "0 1 0");
    EXPECT_EQ(children[1].getName(), "amountB");
    EXPECT_EQ(children[1].getChild("map").getAttribute("class"), "Solid");
    // A missing child comes back as a node that tests false. The "class" attribute was set on the
    // map child, not on scene itself.
    EXPECT_FALSE(s.getChild("missing"));
    EXPECT_FALSE(s.hasAttribute("class"));
}

TEST(Xml, TextIsEscapedAndSurvivesARoundTrip) {
    XmlDocument doc;
    XmlWriterNode e = doc.getRoot().addChild("e");
    // The attribute holds backslashes, double quotes, an ampersand and angle brackets. The value
    // adds a single quote and non-ASCII letters. Both must come back byte for byte.
    e.addAttribute("path", "C:\\maps\\\"a\" & <b>.png");
    e.setValue("x < y && \"z\" > 'w'  Žluť");
    const String text = doc.toString();
    const XmlDocument parsed = XmlDocument::parse(text);
    const XmlWriterNode back = parsed.getRoot().getChild("e");
    EXPECT_EQ(back.getAttribute("path"), "C:\\maps\\\"a\" & <b>.png");
    EXPECT_EQ(back.getValue(), "x < y && \"z\" > 'w'  Žluť");
}

TEST(Xml, SavesThroughATemporaryFileAndReplacesOldContent) {
    TempDir dir;
    // The stale content is longer than the new document, so writing in place without truncating
    // would leave a tail that breaks the later parse.
    const String path((dir / "scene.xml").string());
    {
        std::ofstream old(path.str());
        old << "stale content that is longer than the new document will ever be ............";
    }
    XmlDocument doc;
    doc.getRoot().addChild("scene").addChild("item", 3);
    doc.saveFile(path);

    const XmlDocument loaded = XmlDocument::loadFile(path);
    EXPECT_EQ(loaded.getRoot().getChild("scene").getChild("item").getValue(), "3");
    // Nothing but the target is left behind.
    int entries = 0;
    // A temporary left behind by saveFile would make this count 2.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Xml, FailuresAreReportedClearly) {
    TempDir dir;
    XmlDocument doc;
    doc.getRoot().addChild("a");
    // Its parent folders do not exist, and the error text must contain the whole path.
    const String unreachable((dir / "no/such/dir/scene.xml").string());
    try {
        doc.saveFile(unreachable);
        FAIL() << "saving into a missing directory succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(unreachable.str()), std::string::npos) << e.what();
    }
    // The closing tag does not match the open element b.
    EXPECT_THROW(XmlDocument::parse("<a><b></a>"), std::runtime_error);
    EXPECT_THROW(XmlDocument::loadFile((dir / "missing.xml").string()), std::runtime_error);

    // A default-constructed node refers to no element, so writing through it is a logic error.
    EXPECT_THROW(XmlWriterNode().addChild("x"), std::logic_error);
    EXPECT_THROW(XmlWriterNode().setValue(1), std::logic_error);
    XmlWriterNode e = doc.getRoot().getChild("a");
    // Rejected names: empty, starting with a digit, containing a space, and containing a markup
    // character.
    for (const char* bad : {"", "1abc", "has space", "a<b"}) {
        EXPECT_THROW(e.addChild(bad), std::invalid_argument) << bad;
        EXPECT_THROW(e.addAttribute(bad, 1), std::invalid_argument) << bad;
    }
    EXPECT_THROW(doc.getRoot().addAttribute("a", 1), std::logic_error); // the document is no element
}
