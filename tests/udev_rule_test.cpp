// The udev rules as udev would apply them: which device nodes the seat user is given.
//
// udevadm cannot run here (no udevd, no devices), so a small evaluator applies the rules to
// device trees written as `udevadm info --attribute-walk` and `udevadm info --query=property`
// show them. It knows the part of the rule language the rules use and throws on anything else,
// so a rule written with a key it does not know fails the test instead of passing unread.
#include "test_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fnmatch.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One device of a tree: the node itself first, then its parents up to the USB device.
struct sysfs_device {
    std::string kernel;
    std::string subsystem;
    std::map<std::string, std::string> attrs;
};

struct device_tree {
    std::string name;
    std::vector<sysfs_device> chain;
    std::map<std::string, std::string> env;
    // What IMPORT{builtin}="usb_id" adds; empty where the device is not on USB.
    std::map<std::string, std::string> usb_id;
    // The files below and beside the node that exist, by their path from it (for TEST).
    std::vector<std::string> files{};
};

struct rule_key {
    std::string name; // SUBSYSTEM, ENV, ATTRS, ...
    std::string arg;  // the part in braces
    std::string op;
    std::string value;
};

std::vector<rule_key> parse_rule_line(const std::string& line) {
    std::vector<rule_key> keys;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == ','))
            ++i;
        if (i >= line.size())
            break;
        rule_key k;
        while (i < line.size() &&
               (std::isalpha(static_cast<unsigned char>(line[i])) || line[i] == '_'))
            k.name += line[i++];
        if (i < line.size() && line[i] == '{') {
            const size_t close = line.find('}', i);
            if (close == std::string::npos)
                throw std::runtime_error("cannot read rule line: " + line);
            k.arg = line.substr(i + 1, close - i - 1);
            i = close + 1;
        }
        while (i < line.size() && line[i] != '"')
            k.op += line[i++];
        const size_t close = i < line.size() ? line.find('"', i + 1) : std::string::npos;
        if (k.name.empty() || close == std::string::npos)
            throw std::runtime_error("cannot read rule line: " + line);
        k.value = line.substr(i + 1, close - i - 1);
        i = close + 1;
        keys.push_back(k);
    }
    return keys;
}

// udev's patterns: shell globs, with '|' between alternatives.
bool udev_match(const std::string& pattern, const std::string& text) {
    size_t start = 0;
    for (;;) {
        const size_t bar = pattern.find('|', start);
        const std::string alt = pattern.substr(start, bar - start);
        if (fnmatch(alt.c_str(), text.c_str(), 0) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

std::string lookup(const std::map<std::string, std::string>& m, const std::string& key) {
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// The keys ending in S match when one device of the chain (the node included) holds them all.
bool parent_keys_match(const std::vector<rule_key>& keys, const device_tree& d) {
    for (const auto& dev : d.chain) {
        bool all = true;
        for (const auto& k : keys) {
            std::string value;
            bool present = true;
            if (k.name == "KERNELS")
                value = dev.kernel;
            else if (k.name == "SUBSYSTEMS")
                value = dev.subsystem;
            else if (k.name == "ATTRS") {
                present = dev.attrs.count(k.arg) > 0;
                value = lookup(dev.attrs, k.arg);
            } else
                continue;
            const bool hit = present && udev_match(k.value, value);
            all = all && (k.op == "==" ? hit : !hit);
        }
        if (all)
            return true;
    }
    return false;
}

// Runs the rules over one device; returns its tags.
std::vector<std::string> apply_rules(const std::string& rules, device_tree d) {
    std::vector<std::string> lines;
    std::istringstream in(rules);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    std::vector<std::string> tags;
    for (size_t n = 0; n < lines.size(); ++n) {
        const auto keys = parse_rule_line(lines[n]);
        std::vector<rule_key> parent_keys;
        bool matches = true;
        for (const auto& k : keys) {
            if (k.op != "==" && k.op != "!=")
                continue;
            std::string value;
            if (k.name == "SUBSYSTEM")
                value = d.chain.front().subsystem;
            else if (k.name == "KERNEL")
                value = d.chain.front().kernel;
            else if (k.name == "ENV")
                value = lookup(d.env, k.arg);
            else if (k.name == "TEST" && k.arg.empty()) {
                const bool exists =
                    std::find(d.files.begin(), d.files.end(), k.value) != d.files.end();
                matches = matches && exists == (k.op == "==");
                continue;
            } else if (k.name == "KERNELS" || k.name == "SUBSYSTEMS" || k.name == "ATTRS") {
                parent_keys.push_back(k);
                continue;
            } else
                throw std::runtime_error("the evaluator does not know the match key " + k.name);
            matches = matches && (udev_match(k.value, value) == (k.op == "=="));
        }
        if (!parent_keys.empty())
            matches = matches && parent_keys_match(parent_keys, d);
        if (!matches)
            continue;
        for (const auto& k : keys) {
            if (k.op == "==" || k.op == "!=")
                continue;
            if (k.name == "TAG" && k.op == "+=")
                tags.push_back(k.value);
            else if (k.name == "IMPORT" && k.arg == "builtin" && k.value == "usb_id")
                d.env.insert(d.usb_id.begin(), d.usb_id.end());
            else if (k.name == "GOTO") {
                size_t to = n + 1;
                while (to < lines.size() && lines[to] != "LABEL=\"" + k.value + "\"")
                    ++to;
                if (to == lines.size())
                    throw std::runtime_error("no label " + k.value);
                n = to;
            } else if (k.name != "LABEL")
                throw std::runtime_error("the evaluator does not know the assignment " + k.name);
        }
    }
    return tags;
}

bool given_to_seat(const std::string& rules, const device_tree& d) {
    const auto tags = apply_rules(rules, d);
    return std::find(tags.begin(), tags.end(), "uaccess") != tags.end();
}

// A USB interface with its device above it.
std::vector<sysfs_device> usb_parents(const std::string& vendor, const std::string& product,
                                      const std::string& protocol) {
    return {{"1-2:1.0",
             "usb",
             {{"bInterfaceClass", "03"},
              {"bInterfaceSubClass", "01"},
              {"bInterfaceProtocol", protocol}}},
            {"1-2", "usb", {{"idVendor", vendor}, {"idProduct", product}}}};
}

device_tree evdev_node(const std::string& name, std::map<std::string, std::string> env) {
    device_tree d{name, {{"event5", "input", {}}, {"input9", "input", {{"name", name}}}}, env, {}};
    const auto parents = usb_parents("06a3", "0cc3", "02");
    d.chain.insert(d.chain.end(), parents.begin(), parents.end());
    return d;
}

// `input`: the kernel made an input device of the HID device (it reports keys or motion), which
// then has an input folder beside the node's hidraw folder.
device_tree hidraw_node(const std::string& name, const std::string& hid_name,
                        const std::string& protocol, const std::string& interfaces,
                        bool input = false) {
    device_tree d{name, {{"hidraw3", "hidraw", {}}, {hid_name, "hid", {}}}, {}, {}};
    if (input)
        d.files.push_back("../../input");
    if (hid_name.rfind("0003:", 0) == 0) {
        const std::string vendor = hid_name.substr(5, 4), product = hid_name.substr(10, 4);
        auto lower = [](std::string s) {
            for (auto& c : s)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return s;
        };
        const auto parents = usb_parents(lower(vendor), lower(product), protocol);
        d.chain.insert(d.chain.end(), parents.begin(), parents.end());
        d.usb_id = {{"ID_USB_INTERFACES", interfaces}, {"ID_VENDOR_ID", lower(vendor)}};
    } else {
        d.chain.push_back({"hci0:256", "bluetooth", {}});
    }
    return d;
}

struct seat_case {
    device_tree device;
    bool default_rule;
    bool bench_station;
};

TEST(udev_rules, give_the_seat_mice_and_the_makers_devices_and_keyboards_only_on_a_bench_station) {
    const std::string seat = read_test_file(TESTAP_SOURCE_DIR "/res/70-testap.rules");
    const std::string bench =
        read_test_file(TESTAP_SOURCE_DIR "/res/71-testap-bench-station.rules");
    const std::vector<seat_case> cases{
        // A gaming mouse: buttons and motion only.
        {evdev_node("Saitek Cyborg R.A.T.5 Mouse", {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}}),
         true, true},
        // A keyboard with a touchpad on one node is a mouse to udev, and a keyboard.
        {evdev_node("Logitech K400 Plus", {{"ID_INPUT", "1"},
                                           {"ID_INPUT_MOUSE", "1"},
                                           {"ID_INPUT_KEY", "1"},
                                           {"ID_INPUT_KEYBOARD", "1"}}),
         false, true},
        // A mouse node that also sends a few keys (volume, a macro key).
        {evdev_node("mouse with media keys",
                    {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}, {"ID_INPUT_KEY", "1"}}),
         false, true},
        {evdev_node("plain keyboard",
                    {{"ID_INPUT", "1"}, {"ID_INPUT_KEY", "1"}, {"ID_INPUT_KEYBOARD", "1"}}),
         false, true},
        // The maker's receiver: its mouse, vendor and paired-device interfaces.
        {hidraw_node("maker's receiver, mouse", "0003:FFC0:011E.0004", "02", ":030102:030000:"),
         true, true},
        {hidraw_node("maker's receiver, vendor page", "0003:FFC0:011E.0005", "00",
                     ":030102:030000:"),
         true, true},
        // A receiver whose non-boot interface carries a paired keyboard's keys (the kernel made
        // an input device of it): closed, though its protocol is that of the vendor interface.
        {hidraw_node("maker's receiver, non-boot interface with keys", "0003:FFC0:021E.000E", "00",
                     ":030102:030000:", true),
         false, true},
        // Its boot-keyboard interface stays closed: keys typed on a paired keyboard.
        {hidraw_node("maker's receiver, keyboard", "0003:FFC0:011E.0006", "01", ":030101:030102:"),
         false, true},
        // Over Bluetooth nothing tells a mouse from a keyboard: only on a bench station.
        {hidraw_node("maker's mouse over Bluetooth", "0005:FFC0:021F.0007", "", ""), false, true},
        {hidraw_node("maker's keyboard over Bluetooth", "0005:FFC0:031F.000C", "", ""), false,
         true},
        // A keyboard of the maker's (no mouse interface): its report interface stays closed.
        {hidraw_node("maker's keyboard, non-boot interface", "0003:FFC0:041E.000D", "00",
                     ":030101:030000:"),
         false, true},
        // Another maker's receiver carrying a paired keyboard on its non-boot interface.
        {hidraw_node("other receiver, non-boot interface", "0003:046D:C52B.0008", "00",
                     ":030101:030102:030000:"),
         false, true},
        {hidraw_node("other mouse", "0003:06A3:0CC3.0009", "02", ":030102:"), false, true},
        {hidraw_node("other keyboard over Bluetooth", "0005:05AC:0265.000A", "", ""), false, true},
        // A product ID that merely contains the maker's vendor digits.
        {hidraw_node("product FFC0 of another maker", "0003:1234:FFC0.000B", "00", ":030000:"),
         false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(given_to_seat(seat, c.device), c.default_rule) << c.device.name;
        EXPECT_EQ(given_to_seat(seat + bench, c.device), c.bench_station) << c.device.name;
    }
}

std::string run_and_read(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << command;
    return out;
}

TEST(udev_rules, install_script_adds_the_vendor_ids_it_is_given_and_refuses_anything_else) {
    const std::string script = TESTAP_SOURCE_DIR "/scripts/install-udev-rule.sh";
    const std::string seat = run_and_read(script + " --print --vendor 1d57 2>&1");
    EXPECT_TRUE(
        given_to_seat(seat, hidraw_node("maker's", "0003:FFC0:011E.0004", "02", ":030102:")));
    EXPECT_TRUE(given_to_seat(
        seat, hidraw_node("second ID", "0003:1D57:FA60.0005", "00", ":030102:030000:")));
    EXPECT_FALSE(given_to_seat(
        seat, hidraw_node("second ID, keyboard", "0003:1D57:FA60.0006", "01", ":030101:")));
    EXPECT_FALSE(
        given_to_seat(seat, hidraw_node("third", "0003:046D:C52B.0007", "00", ":030000:")));
    for (const char* bad : {"'1;rm'", "12345", "'*'", "''"})
        EXPECT_NE(std::system((script + " --print --vendor " + bad + " >/dev/null 2>&1").c_str()),
                  0)
            << bad;
}

TEST(udev_rules, evaluator_refuses_what_it_cannot_read) {
    const auto mouse = evdev_node("mouse", {{"ID_INPUT_MOUSE", "1"}});
    EXPECT_TRUE(given_to_seat("ENV{ID_INPUT_MOUSE}==\"1\", TAG+=\"uaccess\"", mouse));
    EXPECT_FALSE(given_to_seat("ENV{ID_INPUT_MOUSE}!=\"1\", TAG+=\"uaccess\"", mouse));
    EXPECT_TRUE(
        given_to_seat("KERNELS==\"1-2\", ATTRS{idVendor}==\"06a3\", TAG+=\"uaccess\"", mouse));
    // Both keys must hold on one device: the interface has no idVendor.
    EXPECT_FALSE(
        given_to_seat("KERNELS==\"1-2:1.0\", ATTRS{idVendor}==\"06a3\", TAG+=\"uaccess\"", mouse));
    EXPECT_THROW(given_to_seat("DRIVERS==\"usbhid\", TAG+=\"uaccess\"", mouse), std::runtime_error);
    EXPECT_THROW(given_to_seat("ENV{ID_INPUT_MOUSE}==\"1\", MODE=\"0666\"", mouse),
                 std::runtime_error);
    EXPECT_THROW(given_to_seat("GOTO=\"nowhere\"", mouse), std::runtime_error);
    EXPECT_THROW(given_to_seat("ENV{ID_INPUT_MOUSE==\"1\"", mouse), std::runtime_error);
    EXPECT_THROW(given_to_seat("ENV{ID_INPUT_MOUSE}==\"1", mouse), std::runtime_error);
}

} // namespace
