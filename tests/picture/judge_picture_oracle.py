"""quorbit-prepare --judge --judge-picture, its PNG read back with PIL.

Two helices (chains A and B, so two fragments) are judged against the
density of a copy whose chain B lacks its last six residues, so those six
fit poorly. The same run's --json gives each residue's place in the
sequence, fragment and correlation; each residue's bar is then looked for
in the PNG at the column the picture's layout gives it (picture/
judge_picture_image.cpp: places from x = 44, a column of
min(8, 960 // places) pixels, correlation 0 at y = 212 and 1 at y = 12, the
fragments' strip from y = 217): red below 0.5, else its fragment's colour,
the two fragments in different colours. Then the refusals, with nothing
written and one sentence (an option's, with the hint at --help under it):
--judge-picture without --judge, a model the judge refuses, a
picture that would replace the model, a folder that does not exist.

Usage: judge_picture_oracle.py QUORBIT_PREPARE WORK_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys

import gemmi
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crystal"))
import judge_oracle  # noqa: E402  (the helices and their density)

PROGRAM, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
LEFT, TOP, BOTTOM, STRIP_TOP = 44, 12, 212, 217
POOR = (235, 40, 40)
FRAGMENT_COLOURS = [(80, 150, 255), (90, 210, 120)]
BACKGROUND = (24, 24, 28)
failures = []


def check(condition, message):
    print(("ok: " if condition else "FAILED: ") + message)
    if not condition:
        failures.append(message)


def run(*arguments):
    return subprocess.run([PROGRAM, *arguments], capture_output=True, text=True)


def make_inputs():
    st = judge_oracle.make_model("P 1", (36.0, 38.0, 40.0, 90, 90, 90), [(10.0, 12.0, 6.0), (20.0, 14.0, 8.0)])
    model_path = os.path.join(WORK, "model.pdb")
    # Chain B gets residue types of its own, so the alignment places it on
    # its own stretch of the sequence.
    other_names = "FHMNQTWY"
    for i, residue in enumerate(st[0]["B"]):
        residue.name = gemmi.expand_protein_one_letter(other_names[i % 8])
    st.write_pdb(model_path)
    partial = st.clone()
    chain_b = partial[0]["B"]
    for _ in range(6):
        del chain_b[len(chain_b) - 1]
    map_path = os.path.join(WORK, "map.ccp4")
    judge_oracle.write_map(partial, map_path)
    # Chain A's residues, then chain B's: each helix has its own stretch.
    names = "AEKLRDGSVI"
    sequence_path = os.path.join(WORK, "sequence.txt")
    with open(sequence_path, "w") as f:
        f.write(">two helices\n" + "".join(names[i % 10] for i in range(16)) + "GGGGG" +
                "".join(other_names[i % 8] for i in range(16)) + "\n")
    return model_path, map_path, sequence_path


def check_picture(png_path, judgement):
    image = Image.open(png_path).convert("RGB")
    residues = judgement["per_residue"]
    length = judgement["sequence_length"]
    unplaced = sum(1 for r in residues if r["sequence_position"] is None)
    places = max(length + unplaced, 1)
    column = min(8, 960 // places)
    check(image.size[0] == LEFT + places * column + 12, "the picture is %d pixels wide for %d places" %
          (image.size[0], places))
    poor = [r for r in residues if r["correlation"] < 0.5]
    check(3 <= len(poor) < len(residues) // 2, "%d of %d residues fit poorly" % (len(poor), len(residues)))
    next_unplaced = length + 1
    wrong = []
    for r in residues:
        place = r["sequence_position"]
        if place is None:
            place, next_unplaced = next_unplaced, next_unplaced + 1
        x = LEFT + (place - 1) * column
        fragment = FRAGMENT_COLOURS[(r["fragment"] - 1) % 2]
        bar = POOR if r["correlation"] < 0.5 else fragment
        seen = (image.getpixel((x, BOTTOM)), image.getpixel((x, STRIP_TOP)))  # every bar holds y = 212
        if seen != (bar, fragment):
            wrong.append("%s %d: %s, expected %s" % (r["chain"], r["number"], seen, (bar, fragment)))
    check(not wrong, "every residue's bar and strip at its place: " + "; ".join(wrong[:4]))
    fragments = {r["fragment"] for r in residues}
    check(fragments == {1, 2}, "two fragments: %s" % sorted(fragments))
    placed = [r["sequence_position"] for r in residues if r["sequence_position"] is not None]
    check(len(placed) == len(residues), "the sequence places every residue")
    check(image.getpixel((LEFT + (17 - 1) * column + 1, BOTTOM)) == BACKGROUND,
          "no bar where the sequence has no residue built")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    model_path, map_path, sequence_path = make_inputs()
    png_path = os.path.join(WORK, "correlation.png")
    judged = run("--judge", model_path, "--map", map_path, "--sequence", sequence_path, "--resolution", "2",
                 "--json", "--judge-picture", png_path)
    check(judged.returncode == 0, "--judge --judge-picture ends well: " + judged.stderr.strip())
    if judged.returncode == 0:
        check_picture(png_path, json.loads(judged.stdout))

    before = sorted(os.listdir(WORK))
    with open(model_path, "rb") as f:
        model_bytes = f.read()
    refusals = [
        (["--map", map_path, "--judge-picture", os.path.join(WORK, "a.png")], "--judge-picture goes with --judge.",
         2),
        (["--judge", model_path, "--map", map_path, "--judge-picture", os.path.join(WORK, "b.png")],
         "does not say its resolution", 1),
        (["--judge", model_path, "--map", map_path, "--resolution", "2", "--judge-picture", model_path],
         "would be written over the model", 1),
        (["--judge", model_path, "--map", map_path, "--resolution", "2", "--judge-picture",
          os.path.join(WORK, "missing", "c.png")], "c.png", 1),
    ]
    for arguments, sentence, lines in refusals:
        refused = run(*arguments)
        first = refused.stderr.split("\n")[0]
        check(refused.returncode != 0 and refused.stdout == "" and refused.stderr.count("\n") == lines and
              sentence in first,
              "refused with one sentence: " + refused.stderr.strip())
    with open(model_path, "rb") as f:
        check(f.read() == model_bytes, "the model is as it was")
    check(sorted(os.listdir(WORK)) == before, "nothing written by a refused command")
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("The judge's picture shows each residue where it belongs.")


if __name__ == "__main__":
    main()
