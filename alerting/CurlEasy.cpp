/*
 * Lazily initialises libcurl once per process before the first easy handle. CurlStringList grows a
 * slist while keeping ownership of its head.
 */
#include "alerting/CurlEasy.h"

#include <mutex>

namespace {

void InitialiseCurlOnce() {
    static std::once_flag once;
    // call_once keeps the global init to a single run even when threads create handles at once.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlEasy::CurlEasy() {
    InitialiseCurlOnce();
    m_handle.reset(curl_easy_init());
}

bool CurlStringList::Append(const std::string& text) {
    curl_slist* longer = curl_slist_append(m_list.get(), text.c_str());
    if (longer == nullptr) return false;
    // curl_slist_append hands back the list's head, often the same pointer. Releasing first stops
    // reset from freeing the list that is still in use.
    m_list.release();
    m_list.reset(longer);
    return true;
}
