#include "catalogue/ReleaseAddress.h"

namespace
{
    bool isLoopbackIPv4 (const juce::String& host)
    {
        const auto parts = juce::StringArray::fromTokens (host, ".", "");

        if (parts.size() != 4)
            return false;

        for (const auto& part : parts)
            if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
                return false;

        return parts[0].getIntValue() == 127;
    }

    bool isLoopbackHost (const juce::String& authority)
    {
        // The port, when there is one, is digits after the last colon that
        // follows the host ("[::1]:8080", "127.0.0.1:8080").
        auto host = authority;
        const auto colon = authority.lastIndexOfChar (':');

        if (colon >= 0 && colon > authority.lastIndexOfChar (']'))
        {
            const auto port = authority.substring (colon + 1);

            if (! port.containsOnly ("0123456789"))
                return false;

            host = authority.substring (0, colon);
        }

        return host.equalsIgnoreCase ("localhost") || host == "[::1]" || isLoopbackIPv4 (host);
    }
}

bool ReleaseAddress::isAllowed (const juce::String& url)
{
    // Checked on the text itself rather than on juce::URL's reading of it,
    // which need not agree with the transfer library's on odd addresses.
    if (url.startsWithIgnoreCase ("https://"))
        return true;

    if (! url.startsWithIgnoreCase ("http://"))
        return false;

    const auto rest = url.substring (7);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end >= 0 ? rest.substring (0, end) : rest;

    // "http://127.0.0.1@elsewhere/" and its kin go to another host.
    if (authority.containsAnyOf ("@\\%") || authority.containsAnyOf (" \t\r\n"))
        return false;

    return isLoopbackHost (authority);
}
