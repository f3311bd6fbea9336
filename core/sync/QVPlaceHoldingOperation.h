#pragma once

#include "platform/dispatch/Operation.h"

#include <functional>
#include <memory>
#include <mutex>

// A queued step that keeps its place in its queue after its work returned,
// until the work's hold is let go. A step that hands an item on to a second
// queue passes the hold along: the item keeps its place here until the
// second queue takes it up, so no more items wait ahead of that queue than
// this one has places, and whatever the step learnt is that young at most.
//
// The hold lets go when released or when the last copy of it goes (the
// second queue dropped the item unstarted); the operation then ends. Any
// thread.
class QVPlaceHoldingOperation : public platform::Operation {
public:
    class Hold {
    public:
        explicit Hold(std::weak_ptr<QVPlaceHoldingOperation> holder);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        void release();

    private:
        std::mutex m_mutex;
        std::weak_ptr<QVPlaceHoldingOperation> m_holder; // guarded by m_mutex; empty once let go
    };
    using Block = std::function<void(const std::shared_ptr<Hold>& hold)>;

    static std::shared_ptr<QVPlaceHoldingOperation> create(Block block);
    explicit QVPlaceHoldingOperation(Block block);

protected:
    void main() override;

private:
    Block m_block;
};
