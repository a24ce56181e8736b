// What every applet shares: the state line and the values line, and the
// page functions the program calls. An applet sets onScore, onBeat and
// onState to follow the session.
var kyrona = {
    state: "", level: -1, accum: 0, hr: 0, achievement: 0, challenge: 1, muted: false,
    onScore: null, onBeat: null, onState: null
};

function kyronaShow() {
    var state = document.getElementById("state");
    var values = document.getElementById("values");
    if (state)
        state.textContent = kyrona.state ? "Session: " + kyrona.state.replace(/_/g, " ") : "Start a session to begin";
    if (values)
        values.textContent = kyrona.hr ? "Heart rate " + kyrona.hr + "  \u00b7  points " + kyrona.accum : "";
}

function setStatus(text) { kyrona.state = text; kyronaShow(); if (kyrona.onState) kyrona.onState(text); }
function setChallengeLevel(level) { kyrona.challenge = level; kyrona.achievement = 0; }
function setCurIBI(ibi) { kyrona.ibi = ibi; }
function setArtifactStatus(status) { kyrona.artifact = status; }
function setSessionTime(ms) { kyrona.time = ms; if (kyrona.onBeat) kyrona.onBeat(kyrona.ibi, ms); }
function setCurScore(level) { kyrona.level = level; }
function setAccumScore(score) { kyrona.accum = score; }
function setHrt(rate) { kyrona.hr = rate; }
function setCoherenceScore(score) { kyrona.score = score; }
function setAchievement(total) {
    kyrona.achievement = total;
    kyronaShow();
    if (kyrona.onScore) kyrona.onScore(kyrona.level, total);
}
function setSound(text) { kyrona.muted = text === "mute"; }

window.addEventListener("load", function () {
    kyronaShow();
    // The applet's own sounds are quiet; the program's soundtrack may play.
    if (window.controlPlugin) controlPlugin.soundtrackOK();
});
