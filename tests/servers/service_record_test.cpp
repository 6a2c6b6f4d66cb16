/*
 * Tests `make_service_record`, which validates a service type, instance name, host, address, port
 * and TXT properties. It returns either a record with the names built or the text of the first
 * fault found. One case shows a valid record whose instance label contains spaces. A table of
 * malformed inputs checks each exact error message, and a final check shows the size limit is
 * inclusive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/mdns/service_record.hpp"

namespace tandrel::servers {
namespace {

constexpr Ipv4Bytes kAddress{10, 99, 0, 2};

TEST(ServiceRecord, BuildsTheNamesOfAServiceWithABlankInItsInstanceName) {
  // The instance label may contain blanks, while the host name is given separately in DNS-label
  // form.
  const auto record =
      make_service_record("_wahoo-fitness-tnp._tcp.local.", "ELITE AVANTI 01234 W", "ELITE-AVANTI-01234-W.local.",
                          kAddress, 36866, {{"serial-number", "01234"}, {"ble-service-uuids", "0x1826"}});
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->instance.to_text(), "ELITE AVANTI 01234 W._wahoo-fitness-tnp._tcp.local.");
  // `instance_label` returns the first label of the instance name as plain text, blanks kept.
  EXPECT_EQ(record->instance_label(), "ELITE AVANTI 01234 W");
  EXPECT_EQ(record->service_type.to_text(), "_wahoo-fitness-tnp._tcp.local.");
  EXPECT_EQ(record->host.to_text(), "ELITE-AVANTI-01234-W.local.");
  EXPECT_EQ(record->port, 36866);
  EXPECT_EQ(record->properties.size(), 2U);
}

TEST(ServiceRecord, RefusesMalformedNamesAndProperties) {
  struct Case {
    const char* what;
    std::string type, instance, host;
    std::vector<TxtProperty> properties;
    std::string fault;
  };
  const std::string type = "_x._tcp.local.";
  // The type must be `_name._tcp.local.` or `_name._udp.local.` with the root dot, and the
  // instance 1 to 63 bytes of UTF-8. The host must end in `.local.` with no empty label. A TXT key
  // must be non-empty printable ASCII without '='. Keys match regardless of case, so "Key" then
  // "key" is a duplicate reported in the second spelling. A property of "k", "=" and 254 bytes is
  // 256 bytes, one over the limit.
  const std::vector<Case> cases{
      {"type without protocol",
       "_x.local.",
       "A",
       "a.local.",
       {},
       "service type must be '_name._tcp.local.' or '_name._udp.local.': '_x.local.'"},
      {"type without underscore",
       "x._tcp.local.",
       "A",
       "a.local.",
       {},
       "service type must be '_name._tcp.local.' or '_name._udp.local.': 'x._tcp.local.'"},
      {"type without the root dot",
       "_x._tcp.local",
       "A",
       "a.local.",
       {},
       "service type must be '_name._tcp.local.' or '_name._udp.local.': '_x._tcp.local'"},
      {"empty instance", type, "", "a.local.", {}, "instance name must be 1 to 63 bytes of UTF-8: ''"},
      {"instance of 64 bytes",
       type,
       std::string(64, 'i'),
       "a.local.",
       {},
       "instance name must be 1 to 63 bytes of UTF-8: '" + std::string(64, 'i') + "'"},
      {"instance not UTF-8",
       type,
       "bad\xFF",
       "a.local.",
       {},
       "instance name must be 1 to 63 bytes of UTF-8: 'bad\xFF'"},
      {"host outside .local.", type, "A", "a.example.", {}, "host name must end with '.local.': 'a.example.'"},
      {"host with an empty label", type, "A", "a..local.", {}, "host name: label must be 1 to 63 bytes: ''"},
      {"empty key", type, "A", "a.local.", {{"", "v"}}, "TXT key must be printable ASCII without '=': ''"},
      {"key with =", type, "A", "a.local.", {{"a=b", "v"}}, "TXT key must be printable ASCII without '=': 'a=b'"},
      {"key with a control byte",
       type,
       "A",
       "a.local.",
       {{"a\n", "v"}},
       "TXT key must be printable ASCII without '=': 'a\n'"},
      {"property of 256 bytes",
       type,
       "A",
       "a.local.",
       {{"k", std::string(254, 'v')}},
       "TXT property 'k' longer than 255 bytes"},
      {"key twice", type, "A", "a.local.", {{"Key", "1"}, {"key", "2"}}, "TXT key given twice: 'key'"},
  };
  for (const auto& c : cases) {
    // Address and port do not take part in any of these faults, so fixed values serve for every
    // case.
    const auto record = make_service_record(c.type, c.instance, c.host, kAddress, 1, c.properties);
    ASSERT_FALSE(record) << c.what;
    EXPECT_EQ(record.error(), c.fault) << c.what;
  }
  // The largest property that fits.
  EXPECT_TRUE(make_service_record(type, "A", "a.local.", kAddress, 1, {{"k", std::string(253, 'v')}}));
}

}  // namespace
}  // namespace tandrel::servers
