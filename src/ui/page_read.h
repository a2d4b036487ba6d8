#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

namespace korvane {

// One kind of read of a page (its summary, its recent list), started again by every refresh.
// A read takes a ticket before it awaits the server and asks the ticket afterwards whether its
// answer may still be shown: not when the page is gone, nor when a newer read overtook it.
// The ticket never touches the page itself, so it may be asked after the page was deleted.
class PageRead {
    struct State {
        quint64 started = 0;
        quint64 shown = 0;
    };

public:
    class Ticket {
    public:
        // The page still exists and no read of this kind started after this one.
        bool current() const;
        // The page still exists and no newer read's answer was shown yet; this answer is then
        // taken as shown. For a read whose answer is worth showing while a newer one is on its
        // way, but never after that newer one.
        bool claim();

    private:
        friend class PageRead;
        Ticket(QPointer<const QObject> page, std::weak_ptr<State> state, quint64 number);
        QPointer<const QObject> m_page;
        std::weak_ptr<State> m_state;
        quint64 m_number = 0;
    };

    explicit PageRead(const QObject *page);

    Ticket start();
    // Whether any read of this kind was started yet.
    bool started() const { return m_state->started > 0; }

private:
    std::shared_ptr<State> m_state;
    QPointer<const QObject> m_page;
};

} // namespace korvane
