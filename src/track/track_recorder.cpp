#include "track/track_recorder.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <utility>

#include "base/file_io.h"
#include "base/number_text.h"
#include "track/drive_reader.h"

namespace qv {

bool DiskTrackFiles::WriteTrack(const std::string& path, std::string_view head, std::string_view tail) {
    // Durable before it returns: the recording's recovery file is deleted next.
    return ReplaceFileWith(path, {head, "\r\n", tail, "\r\n"}, steps_);
}

bool DiskTrackFiles::WriteTemporary(const std::string& path, std::string_view head, std::string_view tail) {
    return WriteTrack(path, head, tail);
}

std::string TrackFileName(const std::string& folder, const LocalDateTime& t) {
    char name[64];
    std::snprintf(name, sizeof name, "Track_%04d%02d%02d_%02d%02d%02d.kml", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return folder + name;
}

namespace {

// A move of exactly the threshold counts; the coordinate that moved is stored.
bool MovedFar(double& stored, double value, double precision) {
    if (!(std::fabs(value - stored) >= precision)) return false;
    stored = value;
    return true;
}

}  // namespace

bool TrackRecorder::TrackFilter(double longitude, double latitude) {
    bool changed = MovedFar(lastLongitude_, longitude, settings_.PrecisionInTrack);
    changed = MovedFar(lastLatitude_, latitude, settings_.PrecisionInTrack) || changed;
    return changed;
}

void TrackRecorder::AppendTrackPoint(double longitude, double latitude, double altitude) {
    GpxPoint p;
    p.longitude = longitude;
    p.latitude = latitude;
    p.elevation = altitude;
    AppendTrackPoint(longitude, latitude, altitude, p);
}

void TrackRecorder::AppendTrackPoint(double longitude, double latitude, double altitude, const GpxPoint& gpx) {
    std::string line = CoordinateLine(longitude, latitude, altitude);
    document_.AppendLine(line);
    // Without a GPX the trip computer still goes by the fixes as they come (their times and speeds), not by the
    // KML's points, which carry neither.
    if (std::optional<DrivePoint> p = ParseCoordinateTuple(std::string_view(line).substr(0, line.size() - 2))) {
        DrivePoint d = DrivePointOf(gpx);
        d.latitude = p->latitude;
        d.longitude = p->longitude;
        d.elevation = p->elevation;
        kmlFigures_.Add(d, segmentBroken_);
    }
    // The GPX line goes first: a coordinate line that reached the disk always has its GPX line before it.
    std::string entry = GpxRecoveryLine(gpx, segmentBroken_) + line;
    if (gpxOn_) gpx_.AppendPoint(gpx, segmentBroken_);
    segmentBroken_ = false;
    // On the disk before the tick ends: a power cut loses at most this point. After a failed append, which
    // may have left half a line, the next one starts on a fresh line so that only the torn one is lost.
    if (rawLog_) rawLog_->Flush();
    CheckRawLog();
    if (journal_) {
        if (journal_->Append(journalTorn_ ? "\r\n" + entry : entry)) {
            journalTorn_ = false;
        } else {
            journalTorn_ = true;
            if (!troubleTold_ && trouble_) trouble_(text::Fill(text::kRecoveryUnwritable, journal_->Failure()));
            troubleTold_ = true;  // said once; every point is still tried
        }
    }
    if (onPoint_) onPoint_(std::string_view(line).substr(0, line.size() - 2));
}

bool TrackRecorder::ShowTrack() {
    // Without a temporary file there is nothing for Google Earth to open.
    if (settings_.TrackTempFile.empty()) return true;
    // Google Earth may hold the file while it reads it: the replacement then fails, and the newest points would
    // show only with the next one (the last of a drive never). Written again at the next tick.
    tempBehind_ = !SaveTrackTemp();
    return map_.ShowTrackFile(settings_.TrackTempFile);
}

bool TrackRecorder::AddMark(double longitude, double latitude, std::string_view time, std::string_view kind) {
    if (!recording_) return false;
    document_.AddPlacemark(longitude, latitude, time, kind);
    if (gpxOn_) gpx_.AddWaypoint(latitude, longitude, time, kind);
    tempBehind_ = !SaveTrackTemp() || tempBehind_;
    return true;
}

bool TrackRecorder::SaveTrackTemp() {
    if (settings_.TrackTempFile.empty()) return true;
    return files_.WriteTemporary(settings_.TrackTempFile, document_.head(), document_.tail());
}

std::optional<std::string> TrackRecorder::Save(const std::string& path, std::string_view head, std::string_view tail) {
    if (disk_) {
        TrackPlaces places = places_;
        places.program = settings_.AppPath;
        return SaveTrackSomewhere(files_, *disk_, places, path, head, tail);
    }
    if (files_.WriteTrack(path, head, tail)) return path;
    return std::nullopt;
}

bool TrackRecorder::TrySave(Unsaved& u) {
    if (u.kmlWhere.empty()) {
        // A track file another recording wrote meanwhile is never replaced.
        if (disk_) u.path = UnusedTrackName(*disk_, u.path, u.journalPath);
        std::optional<std::string> where = Save(u.path, u.head, u.tail);
        if (!where) return false;
        u.kmlWhere = *where;
        if (savedElsewhere_ && *where != u.path) savedElsewhere_(*where);
    }
    if (!u.gpxHead.empty()) {
        // Beside the KML, else where a track would go: a disk that took the KML may not take the larger GPX.
        const std::string beside = TrackSibling(u.kmlWhere, ".gpx");
        std::optional<std::string> where = Save(beside, u.gpxHead, u.gpxTail);
        if (!where) {
            if (!u.gpxTold && trouble_) trouble_(text::Fill(text::kGpxUnwritable, beside));
            u.gpxTold = true;
            return false;
        }
        u.gpxHead.clear();
        if (savedElsewhere_ && *where != beside) savedElsewhere_(*where);
    }
    // Both saved: the recovery file has done its work.
    u.journal.reset();  // let go of it before it is deleted
    if (disk_ && !u.journalPath.empty()) disk_->Remove(u.journalPath);
    return true;
}

void TrackRecorder::CheckRawLog() {
    if (!rawLog_ || rawTroubleTold_ || rawLog_->Failure().empty()) return;
    rawTroubleTold_ = true;
    if (trouble_) trouble_(text::Fill(text::kRawLogUnwritable, rawLog_->path()));
}

void TrackRecorder::SaveTrackKml() {
    if (rawLog_) {  // what it gathered written, and closed: it stays beside the track
        rawLog_->Close();
        CheckRawLog();
        rawLog_.reset();
    }
    Unsaved u{kmlFile_, std::string(document_.head()), std::string(document_.tail()),
              gpxOn_ ? std::string(gpx_.head()) : "", std::string(gpx_.tail()), std::move(journal_),
              std::exchange(journalPath_, std::string()), {}, false};
    bool saved = TrySave(u);
    kmlFile_ = u.path;
    // What could not be written is kept and tried again; its recovery file stays meanwhile.
    if (!saved) unsaved_.push_back(std::move(u));
}

bool TrackRecorder::RetryUnsavedTracks() {
    // Shown again only once written: a folder that stays full is not a reload of the same file every second.
    if (tempBehind_ && recording_ && SaveTrackTemp()) {
        tempBehind_ = false;
        map_.ShowTrackFile(settings_.TrackTempFile);
    }
    std::erase_if(unsaved_, [&](Unsaved& u) { return TrySave(u); });
    return unsaved_.empty();
}

void TrackRecorder::BeginTrackKml() { BeginTrackKml(clock_.Now()); }
void TrackRecorder::BeginTrackKml(const LocalDateTime& start) {
    document_.Begin(start);
    gpx_.Begin(TrackName(start));
    gpxOn_ = settings_.Gpx;  // held in memory only when it will be written
    segmentBroken_ = false;
    kmlFigures_ = DriveFigures();
    start_ = start;
}

void TrackRecorder::OnReceived(std::string_view bytes, std::string_view before,
                               const std::function<std::string()>& state) {
    if (!WantsRawBytes()) return;
    if (!rawLog_) {
        // Beside the recovery file (which may have gone to the local place), else beside the track.
        std::string path = journalPath_.empty()
                               ? TrackSibling(kmlFile_, ".nmea")
                               : TrackSibling(journalPath_.substr(0, journalPath_.size() - (sizeof kRecoverySuffix - 1)),
                                              ".nmea");
        char head[160];
        std::snprintf(head, sizeof head, "# Quorvane raw log: started %04d-%02d-%02d %02d:%02d:%02d filter %s,%s ",
                      start_.year, start_.month, start_.day, start_.hour, start_.minute, start_.second,
                      ShortestDoubleText(lastLongitude_).c_str(), ShortestDoubleText(lastLatitude_).c_str());
        rawLog_ = std::make_unique<RawLog>(*disk_, path, head + state() + "\r\n" + std::string(before));
    }
    rawLog_->Add(bytes);
    // A long stop without points: what is gathered still goes to the disk now and then.
    constexpr size_t kLargeWrite = 64 * 1024;
    if (rawLog_->gathered() >= kLargeWrite) rawLog_->Flush();
    CheckRawLog();
}

void TrackRecorder::OpenJournal(const LocalDateTime& start) {
    journal_.reset();
    journalPath_.clear();
    journalTorn_ = false;
    troubleTold_ = false;
    if (!disk_) return;
    const std::string header = RecoveryHeader(start);
    std::string path = kmlFile_ + kRecoverySuffix;
    journal_ = disk_->CreateJournal(path, header);
    if (!journal_ && !places_.local.empty()) {
        // The program's folder cannot be written: the local place keeps it.
        disk_->MakeFolder(places_.local.substr(0, places_.local.size() - 1));
        path = places_.local + BaseName(kmlFile_) + kRecoverySuffix;
        journal_ = disk_->CreateJournal(path, header);
    }
    if (journal_) journalPath_ = path;
}

std::string TrackRecorder::OnTrackSwitch(bool checked, bool& bRecordTrack) {
    bRecordTrack = checked;
    recording_ = checked;
    tempBehind_ = false;
    if (bRecordTrack) {
        // One moment names the file, stamps the document and heads the recovery file.
        LocalDateTime start = clock_.Now();
        kmlFile_ = TrackFileName(settings_.AppPath, start);
        if (disk_) kmlFile_ = UnusedTrackName(*disk_, kmlFile_);  // another recording of that second keeps its own
        BeginTrackKml(start);
        OpenJournal(start);
        rawLog_.reset();
        rawTroubleTold_ = false;
        return text::kTipStopTrack;
    }
    SaveTrackKml();
    return text::kTipStartTrack;
}

void TrackRecorder::OnPanelClose(bool bRecordTrack) {
    if (bRecordTrack) SaveTrackKml();
    RetryUnsavedTracks();
    // What is still unsaved keeps its recovery file, for the next start.
    for (Unsaved& u : unsaved_) u.journal.reset();
}

void TrackRecorder::SimulateTrack(const Simulation& with) {
    if (simulating_) return;
    simulating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{simulating_};

    // A document of its own: a recording in progress, its recovery file and the
    // map's view of it are never touched by a made-up drive.
    KmlDocument drive;
    LocalDateTime now = clock_.Now();
    drive.Begin(now);
    std::mt19937 random(static_cast<unsigned>(now.hour * 3600 + now.minute * 60 + now.second));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double longitude = 121.5, latitude = 31.12;
    drive.AppendPoint(longitude, latitude, 10.0);
    for (int i = 0; i < 10; ++i) {
        longitude += unit(random) * 0.001;
        latitude += unit(random) * 0.001;
        drive.AppendPoint(longitude, latitude, 10.0);
        with.pump.ProcessPending();
        with.sleeper.Sleep(1000);
        if (!recording_ && !settings_.TrackTempFile.empty() &&
            files_.WriteTemporary(settings_.TrackTempFile, drive.head(), drive.tail()))
            map_.ShowTrackFile(settings_.TrackTempFile);
        with.camera.SetCameraView(latitude, longitude, false, 0.0, true);
    }
}

}  // namespace qv
