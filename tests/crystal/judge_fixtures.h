// Models and maps for the model judge's tests: residues on an ideal alpha
// helix (N, CA, C, O and CB), written as PDB text, and the density such a
// model gives to a resolution, written as map coefficients (MTZ) or as a
// CCP4 map with gemmi.
#pragma once

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gemmi/ccp4.hpp>
#include <gemmi/dencalc.hpp>
#include <gemmi/fourier.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/math.hpp>
#include <gemmi/mtz.hpp>
#include <gemmi/pdb.hpp>

namespace quorbit::testing {

struct FixtureAtom {
  std::string chain, residue, name;
  int number = 0;
  double x = 0, y = 0, z = 0;
};

// Residue i of a helix along z whose axis passes through (x0, y0): CA on a
// radius of 2.3 Angstrom, 100 degrees and 1.5 Angstrom on per residue.
inline std::vector<FixtureAtom> helix_residue(const std::string& chain, int number, const std::string& name, int i,
                                              double x0, double y0, double z0) {
  struct Place { const char* atom; double radius, degrees, height; };
  static const Place places[] = {{"N", 1.55, -28, -0.85}, {"CA", 2.30, 0, 0}, {"C", 1.65, 28, 0.85},
                                 {"O", 1.80, 35, 2.00},   {"CB", 3.30, -5, -0.90}};
  std::vector<FixtureAtom> atoms;
  for (const Place& p : places) {
    if (name == "GLY" && std::string(p.atom) == "CB") continue;
    const double angle = (100.0 * i + p.degrees) * gemmi::pi() / 180.0;
    atoms.push_back({chain, name, p.atom, number, x0 + p.radius * std::cos(angle), y0 + p.radius * std::sin(angle),
                     z0 + 1.5 * i + p.height});
  }
  return atoms;
}

// PDB text; `cryst1` empty leaves the record out.
inline std::string pdb_text(const std::vector<FixtureAtom>& atoms, const std::string& cryst1) {
  std::string text = cryst1.empty() ? "" : cryst1 + "\n";
  int serial = 1;
  char line[100];
  for (const FixtureAtom& a : atoms) {
    const bool hetero = a.residue == "HOH";
    std::snprintf(line, sizeof line, "%-6s%5d  %-3s %3s %1s%4d    %8.3f%8.3f%8.3f  1.00 20.00           %c\n",
                  hetero ? "HETATM" : "ATOM", serial++, a.name.c_str(), a.residue.c_str(), a.chain.c_str(),
                  a.number, a.x, a.y, a.z, a.name[0]);
    text += line;
  }
  return text + "END\n";
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The density of the model in `pdb` to `d_min`, as the coefficients of
// its asymmetric unit of reflections.
inline gemmi::AsuData<std::complex<float>> model_coefficients(const std::string& pdb, double d_min) {
  gemmi::Structure st = gemmi::read_pdb_string(pdb, "fixture");
  gemmi::DensityCalculator<gemmi::IT92<double>, float> calculator;
  calculator.d_min = d_min;
  calculator.set_grid_cell_and_spacegroup(st);
  calculator.set_refmac_compatible_blur(st.models[0]);
  calculator.put_model_density_on_grid(st.models[0]);
  gemmi::FPhiGrid<float> coefficients = gemmi::transform_map_to_f_phi(calculator.grid, true);
  return coefficients.prepare_asu_data(d_min, calculator.blur);
}

// The model's density as map coefficients FWT and PHWT.
inline void write_model_mtz(const std::string& path, const std::string& pdb, double d_min) {
  const gemmi::Structure st = gemmi::read_pdb_string(pdb, "fixture");
  const gemmi::AsuData<std::complex<float>> asu = model_coefficients(pdb, d_min);
  gemmi::Mtz mtz(true);
  mtz.spacegroup = st.find_spacegroup();
  mtz.cell = st.cell;
  mtz.datasets[0].cell = mtz.cell;
  mtz.add_dataset("model").cell = mtz.cell;
  mtz.add_column("FWT", 'F', -1, -1, false);
  mtz.add_column("PHWT", 'P', -1, -1, false);
  std::vector<float> rows;
  for (const auto& v : asu.v) {
    for (int h : v.hkl) rows.push_back(float(h));
    rows.push_back(std::abs(v.value));
    rows.push_back(float(gemmi::phase_in_angles(v.value)));
  }
  mtz.set_data(rows.data(), rows.size());
  mtz.update_reso();
  mtz.write_to_file(path);
}

// The same density as a CCP4 map of the whole cell, which carries no
// resolution.
inline void write_model_ccp4(const std::string& path, const std::string& pdb, double d_min) {
  gemmi::Ccp4<float> map;
  map.grid = gemmi::transform_f_phi_to_map<float>(model_coefficients(pdb, d_min), {{0, 0, 0}}, 3.0);
  map.update_ccp4_header(2);
  map.write_ccp4_map(path);
}

}  // namespace quorbit::testing
