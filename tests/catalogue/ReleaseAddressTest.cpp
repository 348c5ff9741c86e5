/*
 * Checks ReleaseAddress::isAllowed against a table of addresses: HTTPS to any host is expected to
 * pass whatever the scheme's case, plain HTTP only to a loopback host (a full four-part 127
 * address, localhost in any case, or [::1]) with an optional numeric port, and every other scheme,
 * bare path, leading space or empty string to be refused.
 */
#include "catalogue/ReleaseAddress.h"

#include <gtest/gtest.h>

TEST (ReleaseAddress, OnlyHttpsOrPlainHttpToTheLoopbackIsAllowed)
{
    // Each entry pairs an address with the verdict the check must give for it.
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        { "https://firmware.example/fw/solvane-3.1.zip",   true },
        { "HTTPS://firmware.example/fw.zip",                true },
        { "https://firmware.example/fw.zip?token=a@b",      true },
        { "http://127.0.0.1:8080/fw.zip",                   true },
        { "http://127.0.0.1/fw.zip",                        true },
        { "http://127.3.2.1:80/fw.zip",                     true },
        { "http://localhost:8080/fw.zip",                   true },
        { "http://LOCALHOST/fw.zip",                        true },
        { "http://[::1]:8080/fw.zip",                       true },
        { "http://127.0.0.1:8080?x=1",                      true },

        { "file:///etc/passwd",                             false },
        { "FILE:///etc/passwd",                             false },
        { "/etc/passwd",                                    false },
        { "ftp://127.0.0.1/fw.zip",                         false },
        { "ftps://firmware.example/fw.zip",                 false },
        { "http://firmware.example/fw.zip",                 false },
        { "http://128.0.0.1/fw.zip",                        false },
        { "http://127.0.0.1.example/fw.zip",                false },
        { "http://127.0.0.1@firmware.example/fw.zip",       false },
        { "http://user@127.0.0.1/fw.zip",                   false },
        { "http://127.0.0.1:80@firmware.example/fw.zip",    false },
        { "http://127.0.0.1:8080x/fw.zip",                  false },
        { "http://127.0.0.256/fw.zip",                      false },
        { "http://127.1/fw.zip",                            false },
        { "http://127.0.0.1%2f@firmware.example/fw.zip",    false },
        { "http://127.0.0.1\\@firmware.example/fw.zip",     false },
        { "http://localhost.firmware.example/fw.zip",       false },
        { "http://[::2]/fw.zip",                            false },
        { "http:/127.0.0.1/fw.zip",                         false },
        { " https://firmware.example/fw.zip",               false },
        { "",                                               false },
        { "fw.zip",                                         false },
    };

    // Streaming the address into the expectation names the failing entry, since one test covers
    // the whole table.
    for (const auto& c : cases)
        EXPECT_EQ (ReleaseAddress::isAllowed (c.url), c.allowed) << c.url;
}
