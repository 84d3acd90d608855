// SPDX-License-Identifier: MIT
// The extended attributes a replaced file hands on to the file that takes
// its name: its POSIX access control list (system.posix_acl_access) and
// the user's own attributes (user.*). Others are not carried over: a
// security label is the policy's to give, a file capability would grant
// powers nobody gave the new text (as a set-user-ID bit would), and
// trusted.* is root's alone.
#ifndef PELKAM_CHARSET_CONVERT_EXTENDED_ATTRIBUTES_H
#define PELKAM_CHARSET_CONVERT_EXTENDED_ATTRIBUTES_H

#include <string>
#include <vector>

namespace pelkam::convert {

inline constexpr char kAccessAclAttribute[] = "system.posix_acl_access";

struct ExtendedAttribute {
  std::string name;
  std::string value;
};

struct KeptAttributes {
  std::vector<ExtendedAttribute> attributes;
  int error = 0;             // errno of the first one that could not be read
  std::string failedName{};  // its name
};

// The attributes of the file at `path` (not followed if a link) that a
// replacement keeps, the access list last. A file system without extended
// attributes has none.
KeptAttributes KeptAttributesOf(const std::string& path);
// The same of an open file.
KeptAttributes KeptAttributesOf(int fd);

// Sets `attribute` on `fd`: 0 or an errno.
int SetAttribute(int fd, const ExtendedAttribute& attribute);

// "its access control list", "its extended attribute user.x": for messages.
std::string AttributeDescription(const std::string& name);

}  // namespace pelkam::convert

#endif  // PELKAM_CHARSET_CONVERT_EXTENDED_ATTRIBUTES_H
