#pragma once
// Raw rows of the nine customs code tables, in the order each table lists them. Only the
// table builder of CodigosAduanas.cpp and the tests read them.

#include <cstdint>
#include <span>

namespace vorelin::aduanas {

struct TFilaAduanas {
  int32_t Codigo;
  const char16_t* Sigla;
  const char16_t* Descripcion;
};

extern const std::span<const TFilaAduanas> Monedas;
extern const std::span<const TFilaAduanas> Pagos;
extern const std::span<const TFilaAduanas> Modalidades;
extern const std::span<const TFilaAduanas> Clausulas;
extern const std::span<const TFilaAduanas> Vias;
extern const std::span<const TFilaAduanas> Puertos;
extern const std::span<const TFilaAduanas> Unidades;
extern const std::span<const TFilaAduanas> Bultos;
extern const std::span<const TFilaAduanas> Paises;

}  // namespace vorelin::aduanas
