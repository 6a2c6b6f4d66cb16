#include <limits>

#include <fmt/format.h>

#include "servers/mdns/dns_message.hpp"

namespace tandrel::servers {

namespace {

using Fault = std::unexpected<std::string>;
using Bytes = std::vector<std::uint8_t>;

void put_u16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_u32(Bytes& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
  put_u16(out, static_cast<std::uint16_t>(value));
}

std::expected<void, std::string> put_name(Bytes& out, const DnsName& name) {
  if (name.wire_length() > kMaxNameLength)
    return Fault(fmt::format("name longer than 255 bytes: '{}'", name.to_text()));
  for (const auto& label : name.labels) {
    if (label.empty() || label.size() > kMaxLabelLength) {
      return Fault(fmt::format("label must be 1 to 63 bytes: '{}'", label));
    }
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
  return {};
}

std::expected<void, std::string> put_data(Bytes& out, const RecordData& data) {
  struct Visitor {
    Bytes& out;
    std::expected<void, std::string> operator()(const ARecordData& a) const {
      out.insert(out.end(), a.address.begin(), a.address.end());
      return {};
    }
    std::expected<void, std::string> operator()(const PtrRecordData& ptr) const { return put_name(out, ptr.target); }
    std::expected<void, std::string> operator()(const SrvRecordData& srv) const {
      put_u16(out, srv.priority);
      put_u16(out, srv.weight);
      put_u16(out, srv.port);
      return put_name(out, srv.target);
    }
    std::expected<void, std::string> operator()(const TxtRecordData& txt) const {
      for (const auto& entry : txt.entries) {
        if (entry.size() > 255) return Fault("TXT entry longer than 255 bytes");
        out.push_back(static_cast<std::uint8_t>(entry.size()));
        out.insert(out.end(), entry.begin(), entry.end());
      }
      return {};
    }
    std::expected<void, std::string> operator()(const RawRecordData& raw) const {
      out.insert(out.end(), raw.bytes.begin(), raw.bytes.end());
      return {};
    }
  };
  return std::visit(Visitor{out}, data);
}

std::expected<void, std::string> put_record(Bytes& out, const DnsRecord& record) {
  if (auto put = put_name(out, record.name); !put) return put;
  put_u16(out, record.type);
  put_u16(out, static_cast<std::uint16_t>(record.rclass | (record.cache_flush ? kClassTopBit : 0)));
  put_u32(out, record.ttl);
  const std::size_t length_at = out.size();
  put_u16(out, 0);
  if (auto put = put_data(out, record.data); !put) return put;
  const std::size_t length = out.size() - length_at - 2;
  if (length > std::numeric_limits<std::uint16_t>::max()) return Fault("record data longer than 65535 bytes");
  out[length_at] = static_cast<std::uint8_t>(length >> 8);
  out[length_at + 1] = static_cast<std::uint8_t>(length);
  return {};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_dns_message(const DnsMessage& message) {
  constexpr std::size_t kMaxCount = std::numeric_limits<std::uint16_t>::max();
  if (message.questions.size() > kMaxCount || message.answers.size() > kMaxCount ||
      message.authorities.size() > kMaxCount || message.additionals.size() > kMaxCount) {
    return Fault("more than 65535 entries in a section");
  }
  Bytes out;
  put_u16(out, message.id);
  put_u16(out, message.flags);
  put_u16(out, static_cast<std::uint16_t>(message.questions.size()));
  put_u16(out, static_cast<std::uint16_t>(message.answers.size()));
  put_u16(out, static_cast<std::uint16_t>(message.authorities.size()));
  put_u16(out, static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& question : message.questions) {
    if (auto put = put_name(out, question.name); !put) return Fault(put.error());
    put_u16(out, question.type);
    put_u16(out, static_cast<std::uint16_t>(question.qclass | (question.unicast_response ? kClassTopBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& record : *section) {
      if (auto put = put_record(out, record); !put) return Fault(put.error());
    }
  }
  return out;
}

}  // namespace tandrel::servers
