// The demo computer player: a player type for the skirmish screen (event 0);
// its units patrol under the computer players' brains.
event 0 PlayerType() { return 1; }

state Think { return 30; }
