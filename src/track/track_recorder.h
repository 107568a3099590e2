#pragma once
// Recording the driven track: the point filter, the document in memory, the
// temporary file Google Earth reloads after every point, and the saved track.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/message_pump.h"
#include "base/messages.h"
#include "base/run_log.h"
#include "base/settings.h"
#include "base/timing.h"
#include "track/camera_view.h"
#include "track/gpx_document.h"
#include "track/kml_document.h"
#include "track/raw_log.h"
#include "track/track_recovery.h"

namespace qv {

// What recording needs of the map: to show a track file on it.
class TrackMap {
public:
    virtual ~TrackMap() = default;
    // False when the map cannot show it now, or refused.
    virtual bool ShowTrackFile(const std::string& path) = 0;
};

// A map that shows nothing: recording without Google Earth.
class NoTrackMap final : public TrackMap {
public:
    bool ShowTrackFile(const std::string&) override { return false; }
};

// Where track files go; the file system in the program, a fake in tests.
class TrackFiles {
public:
    virtual ~TrackFiles() = default;
    // Both write the document head, CR LF, tail, CR LF and replace the file in
    // one step: a reader never sees half a document, and a full disk never
    // leaves half a track where a whole one was expected.
    virtual bool WriteTrack(const std::string& path, std::string_view head, std::string_view tail) = 0;
    virtual bool WriteTemporary(const std::string& path, std::string_view head, std::string_view tail) = 0;
};

class DiskTrackFiles final : public TrackFiles {
public:
    explicit DiskTrackFiles(FileSteps& steps = SystemFileSteps()) : steps_(steps) {}
    bool WriteTrack(const std::string& path, std::string_view head, std::string_view tail) override;
    bool WriteTemporary(const std::string& path, std::string_view head, std::string_view tail) override;

private:
    FileSteps& steps_;
};

// "Track_" + yyyymmdd_hhmmss + ".kml" in `folder` (which ends in a separator).
std::string TrackFileName(const std::string& folder, const LocalDateTime& t);

class TrackRecorder {
public:
    TrackRecorder(const AppSettings& settings, TrackMap& map, TrackFiles& files, const LocalClock& clock)
        : settings_(settings), map_(map), files_(files), clock_(clock) {}

    // True when either coordinate moved at least PrecisionInTrack from the
    // stored one; only the coordinate that moved is stored.
    bool TrackFilter(double longitude, double latitude);
    void AppendTrackPoint(double longitude, double latitude, double altitude);
    // The same, with what the GPX file keeps of the point.
    void AppendTrackPoint(double longitude, double latitude, double altitude, const GpxPoint& gpx);
    // The fix was lost: the next point begins a new segment of the GPX track.
    void LoseFix() { segmentBroken_ = true; }
    // The receiver's bytes while a recording with its raw log goes on. The log is begun by the first bytes:
    // `before` (a line begun earlier) follows its head line, which tells when the recording started, where
    // the point filter stood and what `state` says of the decoder, so that a replay takes up from there.
    bool WantsRawBytes() const { return recording_ && settings_.RawLog && disk_; }
    void OnReceived(std::string_view bytes, std::string_view before, const std::function<std::string()>& state);
    const GpxDocument& gpx() const { return gpx_; }
    bool recording() const { return recording_; }
    // A place marked while recording, into the KML and the GPX (when one is kept); `time` as GPX writes it. The
    // temporary file shows it at once; false when nothing is being recorded.
    bool AddMark(double longitude, double latitude, std::string_view time, std::string_view kind);
    // The raw log of the recording in progress; empty without one.
    std::string rawLogFile() const { return rawLog_ ? rawLog_->path() : std::string(); }
    // Writes the temporary file and has the map show it; false when the map refused.
    bool ShowTrack();
    bool SaveTrackTemp();  // false when the file could not be written
    void SaveTrackKml();
    void BeginTrackKml();
    void BeginTrackKml(const LocalDateTime& start);

    // Keeps each recording safe: a recovery file per recording, appended to
    // durably with every point; a track that cannot be saved in the program's
    // folder is saved in `places`' others and `savedElsewhere` told where.
    // A recovery file that cannot be written is told to `trouble`, once a recording.
    void KeepSafe(RecoveryDisk& disk, TrackPlaces places, std::function<void(const std::string&)> savedElsewhere,
                  std::function<void(const std::string&)> trouble = {}) {
        disk_ = &disk;
        places_ = std::move(places);
        savedElsewhere_ = std::move(savedElsewhere);
        trouble_ = std::move(trouble);
    }
    // The recovery file of the recording in progress; empty without one.
    const std::string& recoveryFile() const { return journalPath_; }

    // The track switch: starts a new recording or saves the one in progress.
    // Returns the switch's new tooltip.
    std::string OnTrackSwitch(bool checked, bool& bRecordTrack);
    // The panel is closing: a recording in progress is saved under its own name,
    // and tracks that could not be saved yet are tried once more.
    void OnPanelClose(bool bRecordTrack);
    // Tries again to save the tracks whose saving failed (disk full, folder
    // not writable); called every tick. True when none is left waiting.
    bool RetryUnsavedTracks();
    size_t unsavedTracks() const { return unsaved_.size(); }

    struct Simulation {
        MessagePump& pump;
        Sleeper& sleeper;
        CameraView& camera;
    };
    // Shows a short made-up drive to the north-east, in a document of its own
    // (shown on the map only while nothing is being recorded); one run at a
    // time (the receiver tick goes on during its pauses).
    void SimulateTrack(const Simulation& with);

    // Called with each coordinate line (without its CR LF) as it is added.
    void SetPointObserver(std::function<void(std::string_view)> observer) { onPoint_ = std::move(observer); }
    // Where the recording in progress will be saved.
    void SetKmlFile(std::string path) { kmlFile_ = std::move(path); }

    const KmlDocument& document() const { return document_; }
    // The figures of the recording under way, of its own points as its GPX (else its KML) holds them; none
    // while nothing is recorded.
    const DriveFigures* trip() const {
        if (!recording_) return nullptr;
        return gpxOn_ ? &gpx_.figures() : &kmlFigures_;
    }
    const std::string& kmlFile() const { return kmlFile_; }
    double lastLongitude() const { return lastLongitude_; }
    // Where the point filter stands, as a replay of a raw log starts it.
    void SetFilter(double longitude, double latitude) {
        lastLongitude_ = longitude;
        lastLatitude_ = latitude;
    }
    double lastLatitude() const { return lastLatitude_; }

private:
    const AppSettings& settings_;
    TrackMap& map_;
    TrackFiles& files_;
    const LocalClock& clock_;
    KmlDocument document_;
    GpxDocument gpx_;
    bool gpxOn_ = false;  // Gpx as the recording began
    bool segmentBroken_ = false;
    DriveFigures kmlFigures_;
    LocalDateTime start_{};
    std::unique_ptr<RawLog> rawLog_;
    std::string kmlFile_;
    double lastLongitude_ = 0;
    double lastLatitude_ = 0;
    bool simulating_ = false;
    bool recording_ = false;
    bool tempBehind_ = false;  // the temporary file lacks the newest points: its write failed
    void OpenJournal(const LocalDateTime& start);
    // Writes the track to the first place that takes it; where, or nothing.
    std::optional<std::string> Save(const std::string& path, std::string_view head, std::string_view tail);

    RecoveryDisk* disk_ = nullptr;
    TrackPlaces places_;
    std::function<void(const std::string&)> savedElsewhere_;
    std::unique_ptr<RecoveryDisk::Journal> journal_;
    std::string journalPath_;
    std::function<void(const std::string&)> trouble_;
    bool journalTorn_ = false;      // the last append failed, maybe half written
    bool troubleTold_ = false;
    bool rawTroubleTold_ = false;
    // A raw log that could not be made or written is said, once a recording.
    void CheckRawLog();
    // A stopped recording whose KML or GPX could not be written anywhere: kept, with its recovery file held (it
    // holds both), until both are.
    struct Unsaved {
        std::string path;
        std::string head;
        std::string tail;
        std::string gpxHead;  // empty: no GPX for this recording
        std::string gpxTail;
        std::unique_ptr<RecoveryDisk::Journal> journal;
        std::string journalPath;
        std::string kmlWhere;  // where the KML went, once it has
        bool gpxTold = false;  // the GPX that cannot be written was said
    };
    // Writes what of `u` is not written yet; true once both files are and its recovery file is gone.
    bool TrySave(Unsaved& u);
    std::vector<Unsaved> unsaved_;
    std::function<void(std::string_view)> onPoint_;
};

}  // namespace qv
