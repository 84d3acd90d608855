// SPDX-License-Identifier: MIT
#include "extended_attributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <string_view>

namespace pelkam::convert {

namespace {

bool Kept(std::string_view name) {
  return name == kAccessAclAttribute || name.starts_with("user.");
}

// No attributes at all, rather than a failure.
bool Unsupported(int error) { return error == ENOTSUP || error == ENODATA; }

// Reads a value whose size may change between the two calls.
template <typename Get>
int ReadValue(Get get, std::string& value) {
  for (;;) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<size_t>(size));
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
}

}  // namespace

namespace {

// `list` and `get` are the calls for one file (by path, or by descriptor).
template <typename List, typename GetOne>
KeptAttributes KeptAttributesThrough(List list, GetOne get) {
  KeptAttributes kept;
  std::string names;
  const int listError = ReadValue(list, names);
  if (listError != 0) {
    if (!Unsupported(listError)) {
      kept.error = listError;
      kept.failedName = kAccessAclAttribute;
    }
    return kept;
  }
  std::vector<ExtendedAttribute> acl;
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    if (!Kept(name)) continue;
    std::string value;
    const int error =
        ReadValue([&](char* data, size_t size) { return get(name.c_str(), data, size); }, value);
    if (error == ENODATA) continue;  // removed meanwhile
    if (error != 0) {
      kept.error = error;
      kept.failedName = name;
      return kept;
    }
    (name == kAccessAclAttribute ? acl : kept.attributes).push_back({name, value});
  }
  // Last: once the list is set, the mode's group bits are its mask.
  kept.attributes.insert(kept.attributes.end(), acl.begin(), acl.end());
  return kept;
}

}  // namespace

KeptAttributes KeptAttributesOf(const std::string& path) {
  return KeptAttributesThrough(
      [&](char* data, size_t size) { return ::llistxattr(path.c_str(), data, size); },
      [&](const char* name, char* data, size_t size) {
        return ::lgetxattr(path.c_str(), name, data, size);
      });
}

KeptAttributes KeptAttributesOf(int fd) {
  return KeptAttributesThrough(
      [&](char* data, size_t size) { return ::flistxattr(fd, data, size); },
      [&](const char* name, char* data, size_t size) { return ::fgetxattr(fd, name, data, size); });
}

int SetAttribute(int fd, const ExtendedAttribute& attribute) {
  if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size(), 0) ==
      0) {
    return 0;
  }
  return errno;
}

std::string AttributeDescription(const std::string& name) {
  if (name == kAccessAclAttribute) return "its access control list";
  return "its extended attribute " + name;
}

}  // namespace pelkam::convert
