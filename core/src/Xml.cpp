/*
 * Wraps pugixml for building, reading, parsing and saving XML. XmlWriterNode is a non-owning
 * handle to a node inside an XmlDocument. Its writes check names and throw std::logic_error on an
 * empty handle, while its reads return empty results for one. XmlDocument owns the pugixml
 * document through its Impl, and every handle points into that storage, so a handle is usable only
 * while its document lives. Parsing and loading throw std::runtime_error carrying pugixml's
 * description and byte offset.
 */
#include <quenra/Xml.h>

#include <fileio/SafeFile.h>
#include <pugixml.hpp>

#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace Quenra {

namespace {

pugi::xml_node wrap(pugi::xml_node_struct* n) { return pugi::xml_node(n); }

// XML 1.0 names, ASCII part checked; bytes of multi-byte UTF-8 sequences are let through.
void checkName(const String& name, const char* what) {
    const std::string& s = name.str();
    // "a-b.c" and "_x" pass, "1abc" and "-x" fail, and an empty name fails by the test below.
    auto isStart = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; };
    auto isRest = [&](unsigned char c) { return isStart(c) || std::isdigit(c) || c == '-' || c == '.'; };
    bool ok = !s.empty() && isStart(static_cast<unsigned char>(s[0]));
    for (std::size_t i = 1; ok && i < s.size(); ++i)
        ok = isRest(static_cast<unsigned char>(s[i]));
    if (!ok)
        throw std::invalid_argument(std::string("XmlWriterNode: invalid ") + what + " name \"" + s + "\"");
}

} // namespace

pugi::xml_node_struct* XmlWriterNode::writable() const {
    // Every write passes through here, so writing through a default handle or a missing child
    // throws instead of doing nothing.
    if (!mNode) throw std::logic_error("XmlWriterNode: writing through an empty node handle");
    return mNode;
}

XmlWriterNode XmlWriterNode::addChild(const String& name) {
    checkName(name, "element");
    pugi::xml_node child = wrap(writable()).append_child(name.c_str());
    // append_child fails on node types that cannot hold children.
    if (!child) throw std::logic_error("XmlWriterNode: cannot add child \"" + name.str() + "\" here");
    return XmlWriterNode(child.internal_object());
}

XmlWriterNode XmlWriterNode::addChild(const String& name, const String& value) {
    XmlWriterNode child = addChild(name);
    child.setValue(value);
    return child;
}

XmlWriterNode XmlWriterNode::addAttribute(const String& name, const String& value) {
    checkName(name, "attribute");
    pugi::xml_node node = wrap(writable());
    if (node.type() != pugi::node_element)
        throw std::logic_error("XmlWriterNode: attribute \"" + name.str() +
                               "\" on a node that is not an element");
    pugi::xml_attribute attr = node.attribute(name.c_str());
    // An existing attribute of that name is overwritten, never duplicated.
    if (!attr) attr = node.append_attribute(name.c_str());
    attr.set_value(value.c_str());
    // Returns a handle to the same node, so calls can be chained.
    return *this;
}

void XmlWriterNode::setValue(const String& text) {
    pugi::xml_node node = wrap(writable());
    if (node.type() != pugi::node_element)
        throw std::logic_error("XmlWriterNode: text on a node that is not an element");
    if (!node.text().set(text.c_str())) throw std::logic_error("XmlWriterNode: cannot set text");
}

String XmlWriterNode::getName() const { return mNode ? wrap(mNode).name() : ""; }
String XmlWriterNode::getValue() const { return mNode ? wrap(mNode).text().get() : ""; }
bool XmlWriterNode::hasAttribute(const String& name) const {
    return mNode && wrap(mNode).attribute(name.c_str());
}
String XmlWriterNode::getAttribute(const String& name) const {
    return mNode ? wrap(mNode).attribute(name.c_str()).value() : "";
}

XmlWriterNode XmlWriterNode::getChild(const String& name) const {
    // A missing child gives an empty handle, whose reads return empty values and whose writes
    // throw.
    return mNode ? XmlWriterNode(wrap(mNode).child(name.c_str()).internal_object()) : XmlWriterNode();
}

std::vector<XmlWriterNode> XmlWriterNode::getChildren() const {
    std::vector<XmlWriterNode> out;
    // Text, comment and other non-element nodes are left out.
    if (mNode)
        for (pugi::xml_node c : wrap(mNode).children())
            if (c.type() == pugi::node_element) out.emplace_back(c.internal_object());
    return out;
}

String XmlWriterNode::format(const Rgb& value) {
    // The three channels are joined by single spaces.
    return String::fromNumber(value.r) + " " + value.g + " " + value.b;
}

struct XmlDocument::Impl {
    pugi::xml_document doc;
};

XmlDocument::XmlDocument() : mImpl(std::make_unique<Impl>()) {}
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

XmlWriterNode XmlDocument::getRoot() const& {
    // Moving a document leaves its Impl null, which this test catches before any access.
    if (!mImpl) throw std::logic_error("XmlDocument: use of a moved-from document");
    return XmlWriterNode(mImpl->doc.internal_object());
}

String XmlDocument::toString() const {
    // Called only for its throw on a moved-from document.
    getRoot();
    std::ostringstream os;
    mImpl->doc.save(os, "\t", pugi::format_default, pugi::encoding_utf8);
    return os.str();
}

void XmlDocument::saveFile(const String& path) const {
    getRoot();
    struct Sink : pugi::xml_writer {
        explicit Sink(fileio::SafeFile& f) : file(f) {}
        void write(const void* data, size_t size) override { file.write(data, size); }
        fileio::SafeFile& file;
    };
    fileio::SafeFile file(path.str());
    Sink sink(file);
    mImpl->doc.save(sink, "\t", pugi::format_default, pugi::encoding_utf8);
    // commit runs only after the whole document has gone through the sink.
    file.commit();
}

namespace {

XmlDocument checked(XmlDocument doc, const pugi::xml_parse_result& res, const std::string& source) {
    // On failure the document is dropped. The message names the source, which is a quoted path for
    // files.
    if (!res)
        throw std::runtime_error("XmlDocument: " + source + ": " + res.description() + " at offset " +
                                 std::to_string(res.offset));
    return doc;
}

} // namespace

XmlDocument XmlDocument::parse(const String& text) {
    XmlDocument doc;
    const auto res = doc.mImpl->doc.load_buffer(text.c_str(), text.size());
    return checked(std::move(doc), res, "parse error");
}

XmlDocument XmlDocument::loadFile(const String& path) {
    XmlDocument doc;
    const auto res = doc.mImpl->doc.load_file(path.c_str());
    return checked(std::move(doc), res, "\"" + path.str() + "\"");
}

} // namespace Quenra
