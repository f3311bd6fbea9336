#!/usr/bin/env python3
"""Makes the C++ of one service interface from its D-Bus introspection XML.

Run by qv_add_bus_interface() (cmake/BusInterfaces.cmake) at build time. From
one <interface> it writes:
  <Protocol>.h              the abstract class the service implements
  <Client>.h, <Client>.cpp  the typed client over platform::BusProxy
  <Adaptor>.h, <Adaptor>.cpp the QObject that platform::BusService serves,
                            carrying the XML for introspection

A method's kind follows from the XML (see interfaces/README.md):
  one-way  org.freedesktop.DBus.Method.NoReply="true", no out args
  reply    com.veltranic.QuarnDrive_Vask.Method.Reply="true", one out arg
  direct   anything else: the first out arg is the result, the others are
           out-values through pointers
"""

import argparse
import re
import sys
import xml.etree.ElementTree as ET

NO_REPLY = "org.freedesktop.DBus.Method.NoReply"
REPLY = "com.veltranic.QuarnDrive_Vask.Method.Reply"
BUS_NAME = "com.veltranic.QuarnDrive_Vask.BusName"
QT_TYPE = "org.qtproject.QtDBus.QtTypeName."

# D-Bus signature -> the Qt type that platform/bus/BusValues sends as it.
TYPES = {
    "s": "QString",
    "b": "bool",
    "i": "qint32",
    "u": "quint32",
    "x": "qint64",
    "t": "quint64",
    "d": "double",
    "v": "QVariant",
    "as": "QStringList",
    "ay": "QByteArray",
    "av": "QVariantList",
    "a{sv}": "QVariantMap",
    "((iii)(iiii)i)": "QDateTime",
}
# Passed by value; everything else by const reference.
SCALARS = {"bool", "qint32", "quint32", "qint64", "quint64", "double"}
INCLUDES = ["QByteArray", "QDateTime", "QString", "QStringList", "QVariant", "QVariantList", "QVariantMap"]


class InterfaceError(Exception):
    pass


class Arg:
    def __init__(self, name, cpp_type):
        self.name = name
        self.type = cpp_type

    def in_param(self):
        if self.type in SCALARS:
            return f"{self.type} {self.name}"
        return f"const {self.type}& {self.name}"


class Method:
    def __init__(self, name, kind, ins, outs, comment):
        self.name = name
        self.kind = kind          # "oneway", "reply" or "direct"
        self.ins = ins
        self.outs = outs
        self.comment = comment

    def result_type(self):
        return self.outs[0].type if self.kind == "direct" and self.outs else "void"

    def extra_outs(self):
        return self.outs[1:] if self.kind == "direct" else []

    def in_names(self):
        return ", ".join(a.name for a in self.ins)


def legal_element(element):
    legal = re.sub(r"[^A-Za-z0-9_]", "_", element)
    return "_" + legal if not legal or legal[0].isdigit() else legal


def interface_of_bus_name(bus_name):
    """As platform::busnames::interfaceName does."""
    return ".".join(legal_element(e) for e in bus_name.split(".") if e)


def annotations(element):
    return {a.get("name"): a.get("value") for a in element.findall("annotation")}


def cpp_type(signature, qt_type, where):
    if qt_type:
        return qt_type
    if signature not in TYPES:
        raise InterfaceError(f"{where}: no Qt type for signature {signature!r}")
    return TYPES[signature]


def parse_args(method, notes):
    ins, outs = [], []
    for arg in method.findall("arg"):
        direction = arg.get("direction", "in")
        bucket = ins if direction == "in" else outs
        key = f"{QT_TYPE}{'In' if direction == 'in' else 'Out'}{len(bucket)}"
        name = arg.get("name") or f"{direction}{len(bucket)}"
        where = f"{method.get('name')}.{name}"
        bucket.append(Arg(name, cpp_type(arg.get("type"), notes.get(key), where)))
    return ins, outs


def method_kind(name, notes, outs):
    one_way = notes.get(NO_REPLY) == "true"
    reply = notes.get(REPLY) == "true"
    if one_way and (reply or outs):
        raise InterfaceError(f"{name}: a one-way method gives nothing back")
    if reply and len(outs) != 1:
        raise InterfaceError(f"{name}: a reply method has exactly one out arg")
    return "oneway" if one_way else "reply" if reply else "direct"


def comment_text(node):
    lines = [line.strip() for line in node.text.strip().splitlines()]
    return [line for line in lines if line]


def parse(path):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True))
    root = ET.parse(path, parser).getroot()
    interfaces = root.findall("interface")
    if len(interfaces) != 1:
        raise InterfaceError(f"{path}: one <interface> per file")
    interface = interfaces[0]
    name = interface.get("name")
    bus_name = annotations(interface).get(BUS_NAME)
    if not bus_name or interface_of_bus_name(bus_name) != name:
        raise InterfaceError(f"{path}: annotation {BUS_NAME} must name the bus name {name} derives from")
    methods, comment = [], []
    for child in interface:
        if child.tag is ET.Comment:
            comment = comment_text(child)
        elif child.tag == "method":
            notes = annotations(child)
            ins, outs = parse_args(child, notes)
            methods.append(Method(child.get("name"), method_kind(child.get("name"), notes, outs), ins, outs, comment))
            comment = []
        elif child.tag in ("signal", "property"):
            raise InterfaceError(f"{path}: <{child.tag}> is not supported by the service bus yet")
    class_comment = []
    for child in root:
        if child is interface:
            break
        if child.tag is ET.Comment:
            class_comment = comment_text(child)
    return name, bus_name, methods, class_comment, served_xml(interface)


def served_xml(interface):
    """The interface as introspection shows it: comments left out."""
    copy = ET.fromstring(ET.tostring(interface))
    for parent in copy.iter():
        for child in [c for c in parent if c.tag is ET.Comment]:
            parent.remove(child)
    ET.indent(copy, space="  ", level=1)
    return "  " + ET.tostring(copy, encoding="unicode").strip() + "\n"


def c_string_lines(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return "\n".join(f'"{line}\\n"' for line in escaped.splitlines())


class Generator:
    def __init__(self, options, name, bus_name, methods, class_comment, xml):
        self.o = options
        self.interface = name
        self.bus_name = bus_name
        self.methods = methods
        self.class_comment = class_comment
        self.xml = xml
        self.banner = (f"// Made from {options.source} by cmake/BusInterfaceGenerator.py at build time:\n"
                       f"// change the XML, not this file.\n")

    def include(self, class_name):
        return f'#include "{self.o.include_prefix}{class_name}.h"'

    def protocol_signature(self, m, owner=""):
        params = [a.in_param() for a in m.ins]
        if m.kind == "reply":
            params.append(f"Reply<{m.outs[0].type}> reply")
        params += [f"{a.type}* {a.name}" for a in m.extra_outs()]
        return f"{m.result_type()} {owner}{m.name}({', '.join(params)})"

    def adaptor_signature(self, m, owner=""):
        params = [a.in_param() for a in m.ins] + [f"{a.type}& {a.name}" for a in m.extra_outs()]
        result = m.outs[0].type if m.outs else "void"
        return f"{result} {owner}{m.name}({', '.join(params)})"

    def protocol_header(self):
        p = self.o.protocol
        out = [self.banner, "#pragma once\n"]
        out += [f"#include <{h}>" for h in INCLUDES] + ["", "#include <functional>", ""]
        out += [f"// {line}" for line in self.class_comment]
        out += [f"class {p} {{", "public:", "    template <typename T>",
                "    using Reply = std::function<void(const T&)>;", "",
                f'    static constexpr char kBusName[] = "{self.bus_name}";',
                f'    static constexpr char kInterfaceName[] = "{self.interface}";', "",
                f"    virtual ~{p}() = default;", ""]
        for m in self.methods:
            out += [f"    // {line}" for line in m.comment]
            out.append(f"    virtual {self.protocol_signature(m)} = 0;")
        out += ["};", ""]
        return "\n".join(out)

    def client_header(self):
        c, p = self.o.client, self.o.protocol
        out = [self.banner, "#pragma once\n", self.include(p), "", '#include "platform/bus/BusProxy.h"', "",
               "#include <chrono>", "",
               f"// {p} as seen from another program: every method sent over the session bus",
               "// to the one service process (started by the bus on the first call). Lazy and",
               "// thread-safe like platform::BusClient; one instance is meant to be shared.",
               "//",
               "// One-way methods return once the call is handed to the bus; the service checks",
               "// who sends each call when it takes it up, so a program that ends right after",
               "// one makes a direct call first (calls are taken up in order). Reply methods",
               "// return at once and call the reply on a worker thread when the answer arrives",
               "// (not at all when the call failed, which is logged). Direct results wait for",
               "// the answer, at most the call time limit, and give false, 0 or an empty value",
               "// when the call failed (out-values are then left alone).",
               f"class {c} : public {p} {{", "public:",
               f"    explicit {c}(const QString& serviceName = QString::fromLatin1(kBusName),",
               "                 std::chrono::milliseconds callTimeout = platform::BusClient::kDefaultCallTimeout);",
               ""]
        out += [f"    {self.protocol_signature(m)} override;" for m in self.methods]
        out += ["", "private:", "    platform::BusProxy m_bus;", "};", ""]
        return "\n".join(out)

    def client_body(self, m):
        args = f"{{{m.in_names()}}}"
        if m.kind == "oneway":
            return [f'    m_bus.send("{m.name}", {args});']
        if m.kind == "reply":
            return [f'    m_bus.callWithReply<{m.outs[0].type}>("{m.name}", {args}, std::move(reply));']
        if not m.outs:
            return [f'    m_bus.call("{m.name}", {args});']
        body = [f'    const QVariantList answer = m_bus.call("{m.name}", {args});']
        body += [f"    platform::BusProxy::takeOut(answer, {i + 1}, {a.name});" for i, a in enumerate(m.extra_outs())]
        body.append(f"    return platform::BusProxy::valueAt<{m.outs[0].type}>(answer, 0);")
        return body

    def client_source(self):
        c = self.o.client
        out = [self.banner, self.include(c), "", "#include <utility>", "",
               f"{c}::{c}(const QString& serviceName, std::chrono::milliseconds callTimeout)",
               "    : m_bus(serviceName, callTimeout)", "{", "}", ""]
        for m in self.methods:
            out += [self.protocol_signature(m, f"{c}::"), "{"] + self.client_body(m) + ["}", ""]
        return "\n".join(out)

    def adaptor_header(self):
        a, p = self.o.adaptor, self.o.protocol
        out = [self.banner, "#pragma once\n", self.include(p), "", '#include "platform/bus/BusCallContext.h"', "",
               "#include <QObject>", "",
               f"// Puts one {p} implementation on the bus: hand the adaptor to a",
               "// platform::BusService, which serves its methods and answers introspection",
               "// with the interface below. Reply methods answer with the value the",
               "// implementation hands its reply, at once or, when it keeps the reply",
               "// for later, once it calls it (the bus goes on serving meanwhile).",
               f"class {a} : public QObject, public platform::BusCallContext {{", "    Q_OBJECT",
               f'    Q_CLASSINFO("D-Bus Interface", "{self.interface}")',
               '    Q_CLASSINFO("D-Bus Introspection", ""', c_string_lines(self.xml), '    "")',
               "public:", f"    explicit {a}({p}& service, QObject* parent = nullptr);", ""]
        out += [f"    Q_SCRIPTABLE {self.adaptor_signature(m)};" for m in self.methods]
        out += ["", "private:", f"    {p}& m_service;", "};", ""]
        return "\n".join(out)

    def adaptor_body(self, m):
        if m.kind == "reply":
            args = ", ".join([a.name for a in m.ins] + ["reply"])
            return [f'    return platform::replyNow<{m.outs[0].type}>(*this, "{m.name}", [&](auto reply) '
                    f"{{ m_service.{m.name}({args}); }});"]
        args = ", ".join([a.name for a in m.ins] + [f"&{a.name}" for a in m.extra_outs()])
        call = f"m_service.{m.name}({args});"
        return [f"    return {call}" if m.outs else f"    {call}"]

    def adaptor_source(self):
        a, p = self.o.adaptor, self.o.protocol
        out = [self.banner, self.include(a), "", '#include "platform/bus/ReplyNow.h"', "",
               f"{a}::{a}({p}& service, QObject* parent)", "    : QObject(parent), m_service(service)", "{", "}", ""]
        for m in self.methods:
            out += [self.adaptor_signature(m, f"{a}::"), "{"] + self.adaptor_body(m) + ["}", ""]
        return "\n".join(out)

    def files(self):
        return {
            f"{self.o.protocol}.h": self.protocol_header(),
            f"{self.o.client}.h": self.client_header(),
            f"{self.o.client}.cpp": self.client_source(),
            f"{self.o.adaptor}.h": self.adaptor_header(),
            f"{self.o.adaptor}.cpp": self.adaptor_source(),
        }


def main():
    options = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    options.add_argument("--xml", required=True)
    options.add_argument("--source", required=True, help="the XML's path as the comments name it")
    options.add_argument("--out-dir", required=True)
    options.add_argument("--include-prefix", required=True, help='e.g. "interfaces/"')
    options.add_argument("--protocol", required=True)
    options.add_argument("--client", required=True)
    options.add_argument("--adaptor", required=True)
    o = options.parse_args()
    try:
        generator = Generator(o, *parse(o.xml))
    except (InterfaceError, ET.ParseError) as error:
        print(f"BusInterfaceGenerator: {error}", file=sys.stderr)
        return 1
    for name, text in generator.files().items():
        with open(f"{o.out_dir}/{name}", "w", encoding="utf-8") as output:
            output.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
