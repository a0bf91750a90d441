/*
 * Runs one start or stop request on a jthread; the destructor requests a stop, which cuts the
 * service wait short, and then joins.
 */
#include "console/tray/ServiceRequestThread.h"

#include "console/tray/ServiceControl.h"

TServiceThread::TServiceThread(std::shared_ptr<const ServiceControl> control, std::string serviceName)
    : m_control(std::move(control)), m_serviceName(std::move(serviceName)) {}

TServiceThread::~TServiceThread() { Join(true); }

void TServiceThread::Start() {
    if (m_thread.joinable()) return;
    m_thread = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

void TServiceThread::Join(bool cancelWait) {
    if (!m_thread.joinable()) return;
    if (cancelWait) m_thread.request_stop();
    m_thread.join();
}

void TServiceThread::Execute(std::stop_token stop) {
    bool reached = false;
    if (Action == "Start")
        reached = m_control->StartServiceAndWait(m_serviceName, stop);
    else if (Action == "Stop")
        reached = m_control->StopServiceAndWait(m_serviceName, stop);
    // Stored before the finished flag, so whoever sees Finished() reads this result; any other
    // Action finishes as false.
    m_result = reached;
    m_finished = true;
    if (OnFinished) OnFinished();
}
