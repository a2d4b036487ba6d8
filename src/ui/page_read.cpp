/*
 * Gives each read a rising number and lets its ticket compare that number with the counters shared
 * through State. Tickets hold State weakly, so both checks answer false once the PageRead is gone.
 */
#include "ui/page_read.h"

namespace korvane {

PageRead::Ticket::Ticket(QPointer<const QObject> page, std::weak_ptr<State> state, quint64 number)
    : m_page(std::move(page)), m_state(std::move(state)), m_number(number)
{}

bool PageRead::Ticket::current() const
{
    const std::shared_ptr<State> state = m_state.lock();
    return m_page && state && state->started == m_number;
}

bool PageRead::Ticket::claim()
{
    const std::shared_ptr<State> state = m_state.lock();
    // An equal number passes, so one ticket may claim twice; with 3 shown, ticket 2 is refused.
    if (!m_page || !state || m_number < state->shown)
        return false;
    state->shown = m_number;
    return true;
}

PageRead::PageRead(const QObject *page) : m_state(std::make_shared<State>()), m_page(page) {}

PageRead::Ticket PageRead::start()
{
    return Ticket(m_page, m_state, ++m_state->started);
}

} // namespace korvane
