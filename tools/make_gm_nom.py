#!/usr/bin/env python3
"""Writes data/GM.NOM: the 128 General MIDI program names, 8 bytes each, padded with blanks."""
import sys

NAMES = """
AcPiano BrPiano ElGrand HonkyTnk EPiano1 EPiano2 Harpsich Clavi
Celesta Glocken MusicBox Vibraph Marimba Xylophon TubBells Dulcimer
DrwOrgan PrcOrgan RckOrgan ChOrgan ReedOrg Accordn Harmonic TangoAcc
NylonGtr SteelGtr JazzGtr CleanGtr MuteGtr OverGtr DistGtr GtrHarm
AcBass FngBass PckBass Fretless SlapBas1 SlapBas2 SynBass1 SynBass2
Violin Viola Cello Contrab TremStr PizzStr Harp Timpani
Strings1 Strings2 SynStr1 SynStr2 ChoirAah VoiceOoh SynVoice OrchHit
Trumpet Trombone Tuba MuteTrp FrHorn Brass SynBras1 SynBras2
SopSax AltoSax TenorSax BariSax Oboe EngHorn Bassoon Clarinet
Piccolo Flute Recorder PanFlute Bottle Shakuha Whistle Ocarina
SqrLead SawLead Calliope Chiff Charang VoiceLd FifthsLd BassLead
NewAge WarmPad Polysyn ChoirPad BowedPad MetalPad HaloPad SweepPad
Rain Sndtrack Crystal Atmosph Bright Goblin Echoes SciFi
Sitar Banjo Shamisen Koto Kalimba Bagpipe Fiddle Shanai
TnklBell Agogo SteelDrm WoodBlk TaikoDrm MeloTom SynDrum RevCymb
FretNois Breath Seashore Bird Telephon Helicopt Applause Gunshot
""".split()

assert len(NAMES) == 128 and all(len(n) <= 8 for n in NAMES)
out = sys.argv[1] if len(sys.argv) > 1 else "data/GM.NOM"
with open(out, "wb") as f:
    f.write(b"".join(n.encode("ascii").ljust(8) for n in NAMES))
