/*
 * Records every texture-handle request instead of making a real texture: CreateHandle copies the
 * bitmap's size, type, flags, gamma, alpha, name and pixels into a deque shared under one mutex.
 * Each handle keeps a shared pointer to that state plus its record index, so a handle can outlive
 * the maker. DeleteThis marks its record deleted, which NumLiveHandles counts.
 */
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include "bitmap.h"

struct RecordingTexHandleMaker::State {
    mutable std::mutex mutex;
    std::deque<Record> records; // references stay valid as records are added
};

namespace {

class RecordedTexHandle : public TexHandle {
public:
    RecordedTexHandle(std::shared_ptr<RecordingTexHandleMaker::State> state, std::size_t index)
        : state_(std::move(state)), index_(index) {}
    // The handle value is the index plus 1, so the first handle is 1 and none is 0.
    DWORD_PTR GetHandle() override { return DWORD_PTR(index_ + 1); }
    void DeleteThis() override;

private:
    std::shared_ptr<RecordingTexHandleMaker::State> state_;
    std::size_t index_;
};

} // namespace

void RecordedTexHandle::DeleteThis() {
    {
        std::lock_guard lock(state_->mutex);
        state_->records[index_].deleted = true;
    }
    delete this;
}

// size_ starts at a valid 1 before SetSize checks the request, which throws for any size below 1.
RecordingTexHandleMaker::RecordingTexHandleMaker(int size) : size_(1), state_(std::make_shared<State>()) {
    SetSize(size);
}

RecordingTexHandleMaker::~RecordingTexHandleMaker() = default;

void RecordingTexHandleMaker::SetSize(int s) {
    if (s < 1)
        throw std::invalid_argument("RecordingTexHandleMaker::SetSize: size " + std::to_string(s) + " < 1");
    size_ = s;
}

TexHandle* RecordingTexHandleMaker::CreateHandle(Bitmap* bm, int symflags, int extraFlags) {
    if (!bm) return nullptr;
    Record r;
    r.width = bm->Width();
    r.height = bm->Height();
    r.type = bm->Type();
    r.symflags = symflags;
    r.extraFlags = extraFlags;
    r.gamma = bm->Gamma();
    r.hasAlpha = bm->HasAlpha() != 0;
    r.name = bm->Name();
    r.pixels.resize(std::size_t(r.width) * std::size_t(r.height));
    // One call asks for all width * height pixels, starting at the top-left.
    bm->GetPixels(0, 0, int(r.pixels.size()), r.pixels.data());
    // The lock covers only the append, so the pixel copy above runs unlocked.
    std::lock_guard lock(state_->mutex);
    state_->records.push_back(std::move(r));
    return new RecordedTexHandle(state_, state_->records.size() - 1);
}

int RecordingTexHandleMaker::NumRecords() const {
    std::lock_guard lock(state_->mutex);
    return int(state_->records.size());
}

const RecordingTexHandleMaker::Record& RecordingTexHandleMaker::GetRecord(int i) const {
    std::lock_guard lock(state_->mutex);
    if (i < 0 || std::size_t(i) >= state_->records.size())
        throw std::out_of_range("RecordingTexHandleMaker::GetRecord: index " + std::to_string(i) + " of " +
                                std::to_string(state_->records.size()));
    return state_->records[std::size_t(i)];
}

int RecordingTexHandleMaker::NumLiveHandles() const {
    std::lock_guard lock(state_->mutex);
    int live = 0;
    for (const Record& r : state_->records)
        live += r.deleted ? 0 : 1;
    return live;
}
