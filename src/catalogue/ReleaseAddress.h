#pragma once

#include <juce_core/juce_core.h>

/** Which addresses a release archive may be downloaded from.

    The archive is fetched from whatever address a version list names, and
    the library's transfer reads file:// and other schemes as readily as
    https://: a hostile list could have a local file (say, a secret of the
    user's, with its digest) read and sent to the instrument. Only https://
    is taken, and plain http:// to this computer's loopback interface, which
    serves tests and local catalogues. */
class ReleaseAddress
{
public:
    ReleaseAddress() = delete;

    /** True for an https:// address, or an http:// one whose host is
        "localhost", an IPv4 address in 127.0.0.0/8 written in full, or
        "[::1]"; an address with user information ("user@host") is refused. */
    static bool isAllowed (const juce::String& url);
};
