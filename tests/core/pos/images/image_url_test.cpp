/*
 * Tables of inputs and expected answers pin down the rules on picture addresses, without any
 * network traffic. One rule judges the text of an address and a second the socket address a name
 * resolved to, since a harmless-looking name can still point inside. The remaining tests cover how
 * a cache file gets its extension and name, and how a redirect target becomes a full address that
 * can be put through the text rule again.
 */
#include "pos/images/image_url.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace morvika::pos {
namespace {

TEST(ImageUrl, OnlyPublicHttpsHostsAreAllowed) {
  // The scheme must be lower-case "https", but the host is compared without regard to case and one
  // final dot does not change the verdict. Local names are matched at the end: "yazici.local"
  // fails, while "local.example.com" passes because "local" is only its first label. A host with
  // letters outside ASCII is refused, though its "xn--" spelling is accepted.
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://cdn.example.com/urun/1.png", true},
      {"https://cdn.example.com:8443/a/b/kofte.png?v=3", true},
      {"https://8.8.8.8/x.jpg", true},
      {"https://100.63.255.255/x.jpg", true},
      {"https://100.128.0.1/x.jpg", true},
      {"https://223.255.255.255/x.jpg", true},
      {"https://cdn.example.com./x.jpg", true},
      {"https://xn--kfte-1ra.example.com/x.jpg", true},  // a Turkish name in its DNS spelling
      {"https://172.32.0.1/x.jpg", true},
      {"https://192.169.0.1/x.jpg", true},
      {"https://local.example.com/x.jpg", true},
      {"https://user:pw@cdn.example.com/x.jpg", true},
      {"http://cdn.example.com/x.jpg", false},
      {"HTTPS://cdn.example.com/x.jpg", false},
      {"ftp://cdn.example.com/x.jpg", false},
      {"https://", false},
      {"https:///x.jpg", false},
      {"https://:443/x.jpg", false},
      {"https://localhost/x.jpg", false},
      {"https://LocalHost:8080/x.jpg", false},
      {"https://localhost./x.jpg", false},
      {"https://yazici.local/x.jpg", false},
      {"https://metadata.google.INTERNAL/x", false},
      {"https://10.0.0.5/x.jpg", false},
      {"https://10.255.255.255/x.jpg", false},
      {"https://127.0.0.1:8443/x.jpg", false},
      {"https://169.254.169.254/latest", false},
      {"https://172.16.0.1/x.jpg", false},
      {"https://172.31.255.1/x.jpg", false},
      {"https://192.168.1.20/x.jpg", false},
      {"https://192.0.2.1/x.jpg", false},
      {"https://198.51.100.7/x.jpg", false},
      {"https://203.0.113.9/x.jpg", false},
      {"https://0.0.0.0/x.jpg", false},
      {"https://255.255.255.255/x.jpg", false},
      {"https://cdn.example.com@192.168.1.20/x.jpg", false},  // the host is after the last "@"
      {"https://a@b@10.1.2.3:99/x.jpg", false},
      {"https://[::1]/x.jpg", false},
      {"https://[2001:db8::1]:443/x.jpg", false},
      {"https://127.1/x.jpg", false},  // the resolver's short forms of loopback
      {"https://2130706433/x.jpg", false},
      {"https://0x7f.0.0.1/x.jpg", false},
      {"https://100.64.0.1/x.jpg", false},  // shared address space behind a carrier's NAT
      {"https://100.127.255.255/x.jpg", false},
      {"https://224.0.0.251/x.jpg", false},  // multicast
      {"https://239.255.255.250/x.jpg", false},
      {"https://0.1.2.3/x.jpg", false},
      {"https://img.localhost/x.jpg", false},
      {"https://a.b.LOCALHOST./x.jpg", false},
      {"https://yazici.local./x.jpg", false},
      {"https://%31%32%37.0.0.1/x.jpg", false},  // percent-encoded: decoded only after this check
      {"https://%6c%6f%63%61%6c%68%6f%73%74/x.jpg", false},
      {"https://cdn.example.com%2f@x/x.jpg", true},  // the part before "@" is user information
      {"https://cdn%2eexample.com/x.jpg", false},
      {"https://ｌｏｃａｌｈｏｓｔ/x.jpg", false},  // full-width letters that IDNA folds into localhost
      {"https://kasa.içeri/x.jpg", false},
      {"https://a\\b.example.com/x.jpg", false},
  };
  // Prints the address on failure and carries on, so one run shows every row that broke.
  for (const auto& c : cases) EXPECT_EQ(image_url_allowed(c.url), c.allowed) << c.url;
}

// The connection rule, on socket addresses as name resolution hands them over.
TEST(ImageUrl, ConnectionsGoOnlyToPublicAddressesInEitherFamily) {
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"100.128.0.1", true},
      {"127.0.0.1", false},
      {"127.255.0.9", false},
      {"0.0.0.0", false},
      {"10.1.2.3", false},
      {"172.16.5.4", false},
      {"192.168.1.20", false},
      {"169.254.169.254", false},
      {"100.64.0.1", false},
      {"224.0.0.1", false},
      {"255.255.255.255", false},
      {"2606:4700::1111", true},
      {"2001:4860:4860::8888", true},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"fec0::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      {"::127.0.0.1", false},
      {"64:ff9b::7f00:1", false},
      {"64:ff9b::808:808", true},
  };
  for (const auto& c : cases) {
    // Large and aligned enough for either family, and zeroed, so the port and other unused fields
    // do not carry leftovers from the previous row.
    sockaddr_storage storage{};
    if (std::string_view(c.address).find(':') != std::string_view::npos) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
      // The rule receives a bare pointer without a length, so the family field is what tells it
      // how to read the rest.
      v6->sin6_family = AF_INET6;
      // Anything but 1 means the text did not parse. Stopping here keeps a mistyped row from being
      // tested as the all-zero address, which is refused and could look like a pass.
      ASSERT_EQ(inet_pton(AF_INET6, c.address, &v6->sin6_addr), 1) << c.address;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      v4->sin_family = AF_INET;
      ASSERT_EQ(inet_pton(AF_INET, c.address, &v4->sin_addr), 1) << c.address;
    }
    EXPECT_EQ(image_address_allowed(reinterpret_cast<const sockaddr*>(&storage)), c.allowed) << c.address;
  }
  sockaddr_storage unix_socket{};
  // A family other than the two internet ones is refused, and so is a null pointer: whatever the
  // rule cannot read gets no connection.
  unix_socket.ss_family = AF_UNIX;
  EXPECT_FALSE(image_address_allowed(reinterpret_cast<const sockaddr*>(&unix_socket)));
  EXPECT_FALSE(image_address_allowed(nullptr));
}

// Query and fragment are cut first, then the text after the last dot of the last segment is
// lowered: "kofte.JPEG?x=1.gif" becomes "kofte.JPEG" and then "jpeg". A dot in a directory name,
// as in "a.b/kofte", does not count.
TEST(ImageUrl, TheExtensionComesFromTheLastPathSegment) {
  struct Case {
    const char* url;
    // Written without the dot. "jpg" is the fallback when the ending is missing, empty, too long
    // or has characters other than ASCII letters and digits: five characters are kept and seven
    // are not.
    const char* ext;
  } cases[] = {
      {"https://cdn.example.com/a/kofte.png", "png"},
      {"https://cdn.example.com/a/kofte.JPEG?x=1.gif", "jpeg"},
      {"https://cdn.example.com/a/kofte.webp#frag.gif", "webp"},
      {"https://cdn.example.com/a.b/kofte", "jpg"},
      {"https://cdn.example.com/a/kofte.", "jpg"},
      {"https://cdn.example.com/a/kofte.abcdefg", "jpg"},
      {"https://cdn.example.com/a/kofte.abcde", "abcde"},
      {"https://cdn.example.com/a/kofte.tar.gz", "gz"},
      {"https://cdn.example.com/a/kofte.p-g", "jpg"},
      {"https://cdn.example.com/a/kofte.çğ", "jpg"},
      {"https://cdn.example.com/a/", "jpg"},
      {"https://cdn.example.com/a/k.PnG?", "png"},
  };
  for (const auto& c : cases) EXPECT_EQ(image_file_extension(c.url), c.ext) << c.url;
}

// The name is the first 20 hex digits of the hash, a dash, the revision and the lowered extension.
TEST(ImageUrl, TheFileNameHashesTheUidAndCarriesTheRevision) {
  // SHA-256("abc") begins ba7816bf8f01cfea414140de5dae2223.
  EXPECT_EQ(image_file_name("abc", 3, "https://cdn.example.com/x.PNG"), "ba7816bf8f01cfea4141-3.png");
  // A new revision changes only the number after the dash. The picture gets a new file name, so
  // the file of the older revision cannot be taken for it.
  EXPECT_EQ(image_file_name("abc", 4, "https://cdn.example.com/x.PNG"), "ba7816bf8f01cfea4141-4.png");
  EXPECT_NE(image_file_name("abd", 3, "https://cdn.example.com/x.png"),
            image_file_name("abc", 3, "https://cdn.example.com/x.png"));
}

// A full address is kept, "//host" takes over the scheme, a leading slash takes over scheme, host
// and port, and a bare name replaces the last path segment. When the answering address has no
// path, a slash is put in between.
TEST(ImageUrl, RedirectTargetsResolveAgainstTheAnsweringAddress) {
  struct Case {
    const char* from;
    const char* location;
    const char* expected;
  } cases[] = {
      {"https://a.example.com/p/q/r.png?x=1", "https://b.example.com/s.png", "https://b.example.com/s.png"},
      {"https://a.example.com/p/q/r.png", "//10.0.0.1/s.png", "https://10.0.0.1/s.png"},
      {"https://a.example.com:8443/p/q/r.png", "/s.png", "https://a.example.com:8443/s.png"},
      {"https://a.example.com/p/q/r.png?x=/y", "s.png", "https://a.example.com/p/q/s.png"},
      {"https://a.example.com", "s.png", "https://a.example.com/s.png"},
      {"http://127.0.0.1:5000/r", "/s.png?a://b", "http://127.0.0.1:5000/s.png?a://b"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_redirect(c.from, c.location), c.expected) << c.location;
}

}  // namespace
}  // namespace morvika::pos
