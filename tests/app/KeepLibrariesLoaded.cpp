// Preloaded into the app by its process tests under AddressSanitizer: makes
// dlclose() keep every library loaded.
//
// The toolkit loads the X11 client libraries at run time and unloads them at
// shutdown, while those libraries still hold allocations in their own static
// data. Once unloaded, that data is no longer scanned, and the leak checker
// at exit reports every such allocation as leaked (several hundred, none of
// them ours). With the libraries kept, what the leak checker reports is what
// the app itself lost.

extern "C" int dlclose (void* handle);

extern "C" int dlclose (void*)
{
    return 0;
}
