#pragma once

#include <quenra/Color.h>
#include <quenra/String.h>

#include <concepts>
#include <memory>
#include <vector>

namespace pugi {
struct xml_node_struct;
}

namespace Quenra {

/// A handle to one element of an XmlDocument (pugixml underneath; quenra/XmlPugi.h converts). It
/// does not own the element: it stays valid while its document lives. Values are written as text
/// in the default std::ostream form of their type, independent of the locale: a float with six
/// significant digits, an integer in decimal, a bool as "true"/"false", an Rgb as "r g b" with
/// single spaces. Writing through an empty handle throws std::logic_error.
class XmlWriterNode {
public:
    XmlWriterNode() = default;
    explicit XmlWriterNode(pugi::xml_node_struct* node) : mNode(node) {}

    /// Appends a child element, optionally holding a text value, and returns the child.
    XmlWriterNode addChild(const String& name);
    XmlWriterNode addChild(const String& name, const String& value);
    XmlWriterNode addChild(const String& name, const char* value) { return addChild(name, String(value)); }
    XmlWriterNode addChild(const String& name, const Rgb& value) { return addChild(name, format(value)); }
    template <class T>
    requires std::integral<T> || std::floating_point<T> XmlWriterNode addChild(const String& name, T value) {
        return addChild(name, String::fromNumber(value));
    }

    /// Sets (or replaces) an attribute of this element and returns this element.
    XmlWriterNode addAttribute(const String& name, const String& value);
    XmlWriterNode addAttribute(const String& name, const char* value) {
        return addAttribute(name, String(value));
    }
    XmlWriterNode addAttribute(const String& name, const Rgb& value) {
        return addAttribute(name, format(value));
    }
    template <class T>
    requires std::integral<T> || std::floating_point<T> XmlWriterNode addAttribute(const String& name,
                                                                                   T value) {
        return addAttribute(name, String::fromNumber(value));
    }

    /// Replaces the element's text.
    void setValue(const String& text);
    void setValue(const char* text) { setValue(String(text)); }
    void setValue(const Rgb& value) { setValue(format(value)); }
    template <class T>
    requires std::integral<T> || std::floating_point<T>
    void setValue(T value) { setValue(String::fromNumber(value)); }

    /// Reading back, for tests and tools. On an empty handle these answer empty values.
    bool isEmpty() const { return mNode == nullptr; }
    explicit operator bool() const { return !isEmpty(); }
    String getName() const;
    String getValue() const;
    bool hasAttribute(const String& name) const;
    String getAttribute(const String& name) const;
    /// The first child element of that name, or an empty handle.
    XmlWriterNode getChild(const String& name) const;
    std::vector<XmlWriterNode> getChildren() const;

    pugi::xml_node_struct* getHandle() const { return mNode; }
    bool operator==(const XmlWriterNode&) const = default;

    static String format(const Rgb& value);

private:
    pugi::xml_node_struct* writable() const;

    pugi::xml_node_struct* mNode = nullptr;
};

/// Owns an XML document. getRoot() is the document node: its first added child is the top element.
class XmlDocument {
public:
    XmlDocument();
    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    /// Nodes do not keep their document alive, so asking a temporary for its root is refused.
    XmlWriterNode getRoot() const&;
    XmlWriterNode getRoot() const&& = delete;

    /// Serialised text, UTF-8 with an XML declaration, indented with tabs.
    String toString() const;
    /// Writes through the safe writer (temporary beside path, checked, flushed, renamed): readers
    /// never see a half-written file and a failure keeps the previous one. Throws
    /// fileio::FileError (a std::runtime_error) naming the path when it cannot be written.
    void saveFile(const String& path) const;

    /// Throw std::runtime_error with the parser's message and offset on malformed input.
    static XmlDocument parse(const String& text);
    static XmlDocument loadFile(const String& path);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace Quenra
