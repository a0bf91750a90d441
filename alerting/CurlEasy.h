#pragma once
// Owners of libcurl handles: an easy handle and a string list, each freed by
// its destructor. Creating the first handle initialises libcurl once.
#include <memory>
#include <string>

#include <curl/curl.h>

class CurlEasy {
public:
    CurlEasy();  // Valid() is false when libcurl could not make a handle
    bool Valid() const { return m_handle != nullptr; }
    CURL* Get() const { return m_handle.get(); }

private:
    struct Cleanup {
        void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    };
    std::unique_ptr<CURL, Cleanup> m_handle;
};

class CurlStringList {
public:
    bool Append(const std::string& text);
    curl_slist* Get() const { return m_list.get(); }

private:
    struct Free {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, Free> m_list;
};
