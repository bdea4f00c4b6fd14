// The tables the upgrade steps create, as they stand at the program's schema version (the
// same definitions as db/schema-37.sql, which the upgrade tests compare against).

#include "db/ActualizacionBaseDatos.h"

#include <QHash>

namespace vorelin::actualizacion_detalle {

QString DefinicionTabla(const QString& Tabla) {
  static const QHash<QString, QString> tablas = {
      {QStringLiteral("version"), QStringLiteral(R"sql(CREATE TABLE version (
  version INT(11) NOT NULL
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4 COLLATE = utf8mb4_general_ci)sql")},
      {QStringLiteral("empresas_sii"), QStringLiteral(R"sql(CREATE TABLE empresas_sii (
  empresa_rut INT(10) NOT NULL,
  empresa_nombre VARCHAR(100) NOT NULL,
  empresa_razon_social VARCHAR(100) NOT NULL,
  empresa_giro VARCHAR(100) NOT NULL,
  empresa_email VARCHAR(100) DEFAULT NULL,
  empresa_fono VARCHAR(100) DEFAULT NULL,
  KEY pk_primary (empresa_rut)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4)sql")},
      {QStringLiteral("direcciones_sii"), QStringLiteral(R"sql(CREATE TABLE direcciones_sii (
  direccion_id INT(11) NOT NULL AUTO_INCREMENT,
  empresas_empresa_rut INT(10) NOT NULL,
  direccion_principal TINYINT(1) DEFAULT 0,
  direccion_desc VARCHAR(255) NOT NULL,
  direccion_comuna VARCHAR(100) NOT NULL,
  direccion_pais VARCHAR(100) NOT NULL,
  direccion_cod_postal VARCHAR(100) DEFAULT NULL,
  direccion_ciudad VARCHAR(45) NOT NULL,
  PRIMARY KEY (direccion_id),
  KEY idx_rut_direccion (empresas_empresa_rut)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4)sql")},
      {QStringLiteral("impuestos_variables"), QStringLiteral(R"sql(CREATE TABLE impuestos_variables (
  id INT(11) NOT NULL AUTO_INCREMENT,
  codigo INT(11) NOT NULL,
  nombre VARCHAR(255) NULL DEFAULT NULL,
  PRIMARY KEY (id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("impuestos_adicionales"), QStringLiteral(R"sql(CREATE TABLE impuestos_adicionales (
  codigo INT(11) NOT NULL,
  fcurrency DECIMAL(19,4) NULL DEFAULT NULL,
  tasafija DECIMAL(5,2) NULL DEFAULT 0,
  tasavariable DECIMAL(5,2) NULL DEFAULT 0,
  fdate DATETIME NULL DEFAULT NULL,
  monto DECIMAL(19,4) NULL DEFAULT NULL,
  detalle_facturas_factura_id INT(11) NOT NULL,
  detalle_detalle_posicion INT(11) NOT NULL,
  INDEX fk_impuestos_adicionales_detalle1_idx (detalle_facturas_factura_id, detalle_detalle_posicion),
  CONSTRAINT fk_impuestos_adicionales_detalle1 FOREIGN KEY (detalle_facturas_factura_id, detalle_detalle_posicion)
    REFERENCES detalle (facturas_factura_id, detalle_posicion) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("producto_precio"), QStringLiteral(R"sql(CREATE TABLE producto_precio (
  precio_id INT(11) NOT NULL AUTO_INCREMENT,
  productos_producto_id INT(11) NOT NULL,
  precio_fecha DATETIME NOT NULL,
  precio_neto DECIMAL(20,5) NOT NULL DEFAULT 0,
  usuarios_usuario_id INT(10) NULL DEFAULT NULL,
  PRIMARY KEY (precio_id),
  INDEX fk_producto_precio_productos1_idx (productos_producto_id),
  INDEX fk_producto_precio_usuarios1_idx (usuarios_usuario_id),
  INDEX idx_fecha (productos_producto_id ASC, precio_fecha DESC),
  CONSTRAINT fk_producto_precio_productos1 FOREIGN KEY (productos_producto_id)
    REFERENCES productos (producto_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_producto_precio_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("comisiones"), QStringLiteral(R"sql(CREATE TABLE comisiones (
  comisiones_id INT(11) NOT NULL AUTO_INCREMENT,
  NroLinCom INT(11) NOT NULL,
  TipoMovim VARCHAR(1) NULL DEFAULT NULL,
  Glosa VARCHAR(60) NULL DEFAULT NULL,
  TasaComision DECIMAL(4,2) NULL DEFAULT NULL,
  ValComNeto DECIMAL(19,4) NULL DEFAULT NULL,
  ValComExe DECIMAL(19,4) NULL DEFAULT NULL,
  ValComIVA DECIMAL(19,4) NULL DEFAULT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (comisiones_id),
  INDEX fk_comisiones_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_comisiones_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("facturacion_guias"), QStringLiteral(R"sql(CREATE TABLE facturacion_guias (
  fg_id INT(11) NOT NULL,
  fd_fecha DATETIME NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  facturas_guia_id INT(11) NOT NULL,
  PRIMARY KEY (fg_id),
  INDEX fk_facturacion_guias_facturas1_idx (facturas_factura_id),
  INDEX fk_facturacion_guias_facturas2_idx (facturas_guia_id),
  CONSTRAINT fk_facturacion_guias_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_facturacion_guias_facturas2 FOREIGN KEY (facturas_guia_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("detalle_cpcs"), QStringLiteral(R"sql(CREATE TABLE detalle_cpcs (
  codigo INT NOT NULL,
  codigo_retencion_total INT NOT NULL,
  producto VARCHAR(45) NOT NULL,
  unmd1 VARCHAR(10) NULL,
  unmd2 VARCHAR(10) NULL,
  tasa INT NOT NULL DEFAULT 19,
  detalle_facturas_factura_id INT(11) NOT NULL,
  detalle_detalle_posicion INT(11) NOT NULL,
  PRIMARY KEY (codigo, detalle_facturas_factura_id, detalle_detalle_posicion),
  INDEX fk_detalle_cpcs_detalle1_idx (detalle_facturas_factura_id, detalle_detalle_posicion),
  CONSTRAINT fk_detalle_cpcs_detalle1 FOREIGN KEY (detalle_facturas_factura_id, detalle_detalle_posicion)
    REFERENCES detalle (facturas_factura_id, detalle_posicion) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB)sql")},
      {QStringLiteral("sii_acuse_recibo"), QStringLiteral(R"sql(CREATE TABLE sii_acuse_recibo (
  acuse_recibo_id INT(11) NOT NULL AUTO_INCREMENT,
  usuarios_usuario_id INT(10) NOT NULL,
  sii_acuse_recibo_data_acuse_data_id INT(11) NOT NULL,
  acuse_recibo_nombre_nodo VARCHAR(80) NULL DEFAULT NULL,
  acuse_recibo_emisor INT(11) NOT NULL,
  acuse_recibo_fecha DATETIME NOT NULL,
  acuse_recibo_receptor INT(11) NOT NULL,
  acuse_recibo_estado_recepcion INT(11) NOT NULL,
  acuse_recibo_estado_recepcion_glosa VARCHAR(45) NOT NULL,
  acuse_recibo_tipo_dte INT(11) NOT NULL,
  acuse_recibo_folio_dte INT(11) NOT NULL,
  acuse_recibo_fecha_dte DATETIME NOT NULL,
  PRIMARY KEY (acuse_recibo_id),
  INDEX fk_sii_acuse_recibo_usuarios1_idx (usuarios_usuario_id),
  INDEX fk_sii_acuse_recibo_sii_acuse_recibo_data1_idx (sii_acuse_recibo_data_acuse_data_id),
  CONSTRAINT fk_sii_acuse_recibo_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_sii_acuse_recibo_sii_acuse_recibo_data1 FOREIGN KEY (sii_acuse_recibo_data_acuse_data_id)
    REFERENCES sii_acuse_recibo_data (acuse_data_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("sii_acuse_recibo_data"), QStringLiteral(R"sql(CREATE TABLE sii_acuse_recibo_data (
  acuse_data_id INT(11) NOT NULL AUTO_INCREMENT,
  acuse_recibo_fecha DATETIME NOT NULL,
  acuse_recibo_rutresponde INT(11) NOT NULL,
  acuse_recibo_rutrecibe INT(11) NOT NULL,
  acuse_recibo_xml LONGBLOB NOT NULL,
  PRIMARY KEY (acuse_data_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("resultado_dte"), QStringLiteral(R"sql(CREATE TABLE resultado_dte (
  resultado_id INT(11) NOT NULL AUTO_INCREMENT,
  resultado_tipo_dte INT(11) NULL DEFAULT NULL,
  resultado_folio INT(11) NULL DEFAULT NULL,
  resultado_rut_emisor INT(11) NULL DEFAULT NULL,
  resultado_rut_receptor INT(11) NULL DEFAULT NULL,
  resultado_monto DECIMAL(19,4) NULL DEFAULT NULL,
  resultado_codigo_envio VARCHAR(10) NULL DEFAULT NULL,
  resultado_estado INT(11) NULL DEFAULT NULL,
  resultado_glosa VARCHAR(256) NULL DEFAULT NULL,
  sii_acuse_recibo_data_acuse_data_id INT(11) NOT NULL,
  usuarios_usuario_id INT(10) NOT NULL,
  PRIMARY KEY (resultado_id),
  INDEX fk_resultado_dte_sii_acuse_recibo_data1_idx (sii_acuse_recibo_data_acuse_data_id),
  INDEX fk_resultado_dte_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_resultado_dte_sii_acuse_recibo_data1 FOREIGN KEY (sii_acuse_recibo_data_acuse_data_id)
    REFERENCES sii_acuse_recibo_data (acuse_data_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_resultado_dte_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("sii_recibos_facturas"), QStringLiteral(R"sql(CREATE TABLE sii_recibos_facturas (
  sii_acuse_recibo_acuse_recibo_id INT(11) NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (sii_acuse_recibo_acuse_recibo_id, facturas_factura_id),
  INDEX fk_sii_acuse_recibo_has_facturas_facturas1_idx (facturas_factura_id),
  INDEX fk_sii_acuse_recibo_has_facturas_sii_acuse_recibo1_idx (sii_acuse_recibo_acuse_recibo_id),
  CONSTRAINT fk_sii_acuse_recibo_has_facturas_sii_acuse_recibo1 FOREIGN KEY (sii_acuse_recibo_acuse_recibo_id)
    REFERENCES sii_acuse_recibo (acuse_recibo_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_sii_acuse_recibo_has_facturas_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("lote"), QStringLiteral(R"sql(CREATE TABLE lote (
  lote_id INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,
  unidad VARCHAR(45) NULL DEFAULT NULL,
  maximo DECIMAL(10,0) NULL DEFAULT NULL,
  minimo DECIMAL(10,0) NULL DEFAULT NULL,
  PRIMARY KEY (lote_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("vale_inventario"), QStringLiteral(R"sql(CREATE TABLE vale_inventario (
  vale_inventario_id INT(10) UNSIGNED NOT NULL AUTO_INCREMENT,
  factura_id INT(11) NULL DEFAULT NULL,
  origen INT(11) NULL DEFAULT NULL,
  destino INT(11) NULL DEFAULT NULL,
  usuario_id INT(10) NOT NULL,
  PRIMARY KEY (vale_inventario_id),
  INDEX fk_vale_inventario_facturas1_idx (factura_id),
  INDEX fk_vale_inventario_usuarios1_idx (usuario_id),
  CONSTRAINT fk_vale_inventario_facturas1 FOREIGN KEY (factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_vale_inventario_usuarios1 FOREIGN KEY (usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("sii_envios"), QStringLiteral(R"sql(CREATE TABLE sii_envios (
  envio_id INT(11) NOT NULL AUTO_INCREMENT,
  envio_str_id VARCHAR(250) NOT NULL,
  envio_timestamp DATETIME NOT NULL,
  envio_rut_emisor INT(11) NOT NULL,
  envio_rut_receptor INT(11) NOT NULL,
  envio_xml LONGBLOB,
  PRIMARY KEY (envio_id)
) ENGINE = InnoDB DEFAULT CHARSET = utf8mb4)sql")},
      {QStringLiteral("tipo_evento"), QStringLiteral(R"sql(CREATE TABLE tipo_evento (
  tipo_evento_id INT(11) NOT NULL,
  tipo_evento_descripcion VARCHAR(80) NOT NULL,
  PRIMARY KEY (tipo_evento_id),
  UNIQUE INDEX tipo_evento_descripcion_UNIQUE (tipo_evento_descripcion)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("eventos"), QStringLiteral(R"sql(CREATE TABLE eventos (
  evento_id INT(11) NOT NULL AUTO_INCREMENT,
  tipo_evento_tipo_evento_id INT(11) NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  evento_fecha TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  evento_descripcion VARCHAR(80) NOT NULL,
  usuarios_usuario_id INT(10) NOT NULL,
  PRIMARY KEY (evento_id),
  INDEX fk_tipo_evento_has_facturas_facturas1_idx (facturas_factura_id),
  INDEX fk_tipo_evento_has_facturas_tipo_evento1_idx (tipo_evento_tipo_evento_id),
  INDEX fk_eventos_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_tipo_evento_has_facturas_tipo_evento1 FOREIGN KEY (tipo_evento_tipo_evento_id)
    REFERENCES tipo_evento (tipo_evento_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_tipo_evento_has_facturas_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION,
  CONSTRAINT fk_eventos_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("transporte"), QStringLiteral(R"sql(CREATE TABLE transporte (
  transporte_id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  transporte_patente VARCHAR(8) NOT NULL,
  transporte_rut_transportista INT(11) NULL DEFAULT NULL,
  transporte_rut_chofer INT(11) NULL DEFAULT NULL,
  transporte_nombre_chofer VARCHAR(30) NULL DEFAULT NULL,
  transporte_direccion_destino VARCHAR(70) NULL DEFAULT NULL,
  transporte_comuna_destino VARCHAR(20) NULL DEFAULT NULL,
  transporte_ciudad_destino VARCHAR(20) NULL DEFAULT NULL,
  PRIMARY KEY (transporte_id, facturas_factura_id),
  INDEX fk_transporte_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_transporte_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("campos_personalizados"), QStringLiteral(R"sql(CREATE TABLE campos_personalizados (
  campo_id INT(11) NOT NULL AUTO_INCREMENT,
  campo_nombre VARCHAR(45) NOT NULL,
  campo_descripcion VARCHAR(255) NULL DEFAULT NULL,
  usuarios_usuario_id INT(10) NOT NULL,
  PRIMARY KEY (campo_id, usuarios_usuario_id),
  INDEX fk_campos_personalizados_usuarios1_idx (usuarios_usuario_id),
  CONSTRAINT fk_campos_personalizados_usuarios1 FOREIGN KEY (usuarios_usuario_id)
    REFERENCES usuarios (usuario_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("campos_extra"), QStringLiteral(R"sql(CREATE TABLE campos_extra (
  campo_id INT(11) NOT NULL AUTO_INCREMENT,
  campo_nombre VARCHAR(45) NOT NULL,
  campo_valor VARCHAR(45) NOT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (campo_id),
  INDEX fk_campos_extra_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_campos_extra_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("cargos"), QStringLiteral(R"sql(CREATE TABLE cargos (
  cargo_id INT(11) NOT NULL AUTO_INCREMENT,
  cargo_monto DECIMAL(19,0) NOT NULL,
  cargo_fecha_ingreso DATETIME NOT NULL,
  cargo_fecha_vencimiento DATE NOT NULL,
  cargo_notas VARCHAR(255) NULL DEFAULT NULL,
  facturas_factura_id INT(11) NOT NULL,
  PRIMARY KEY (cargo_id, facturas_factura_id),
  INDEX fk_cargos_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_cargos_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("datos_aduana"), QStringLiteral(R"sql(CREATE TABLE datos_aduana (
  id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  fma_pag_exp INT(11) NULL DEFAULT NULL,
  fch_cancel DATE NULL DEFAULT NULL,
  cod_mod_venta INT(11) NULL DEFAULT NULL,
  tot_clau_venta INT(11) NULL DEFAULT NULL,
  cod_via_transp INT(11) NULL DEFAULT NULL,
  nombre_transp VARCHAR(45) NULL DEFAULT NULL,
  rut_cia_transp VARCHAR(45) NULL DEFAULT NULL,
  nom_cia_transp VARCHAR(45) NULL DEFAULT NULL,
  id_adic_transp VARCHAR(45) NULL DEFAULT NULL,
  tara INT(11) NULL DEFAULT NULL,
  cod_unid_med_tara INT(11) NULL DEFAULT NULL,
  booking VARCHAR(45) NULL DEFAULT NULL,
  operador VARCHAR(45) NULL DEFAULT NULL,
  cod_pto_embarque INT(11) NULL DEFAULT NULL,
  id_adic_pto_emb VARCHAR(45) NULL DEFAULT NULL,
  cod_pto_desemb INT(11) NULL DEFAULT NULL,
  id_adic_pto_desemb VARCHAR(45) NULL DEFAULT NULL,
  peso_bruto INT(11) NULL DEFAULT NULL,
  cod_unid_peso_bruto INT(11) NULL DEFAULT NULL,
  peso_neto INT(11) NULL DEFAULT NULL,
  cod_unid_peso_neto INT(11) NULL DEFAULT NULL,
  tot_items INT(11) NULL DEFAULT NULL,
  mnt_flete DECIMAL(19,5) NULL DEFAULT NULL,
  mnt_seguro DECIMAL(19,5) NULL DEFAULT NULL,
  cod_pais_recep INT(11) NULL DEFAULT NULL,
  cod_pais_destin INT(11) NULL DEFAULT NULL,
  cod_clau_venta INT(11) NULL DEFAULT NULL,
  tpo_moneda INT(11) NULL DEFAULT NULL,
  otra_moneda_tpomoneda INT(11) NULL DEFAULT NULL,
  otra_moneda_tpocambio DECIMAL(19,5) NULL DEFAULT NULL,
  otra_moneda_mntexeotramnda DECIMAL(19,5) NULL DEFAULT NULL,
  otra_moneda_mnttototramnda DECIMAL(19,5) NULL DEFAULT NULL,
  PRIMARY KEY (id),
  INDEX fk_datos_aduana_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_datos_aduana_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("bultos_aduana"), QStringLiteral(R"sql(CREATE TABLE bultos_aduana (
  id INT(11) NOT NULL AUTO_INCREMENT,
  facturas_factura_id INT(11) NOT NULL,
  cod_tpo_bultos INT(11) NULL DEFAULT NULL,
  cant_bultos INT(11) NULL DEFAULT NULL,
  marcas VARCHAR(45) NULL DEFAULT NULL,
  id_container VARCHAR(45) NULL DEFAULT NULL,
  sello VARCHAR(45) NULL DEFAULT NULL,
  emisor_sello VARCHAR(45) NULL DEFAULT NULL,
  PRIMARY KEY (id),
  INDEX fk_bultos_aduana_facturas1_idx (facturas_factura_id),
  CONSTRAINT fk_bultos_aduana_facturas1 FOREIGN KEY (facturas_factura_id)
    REFERENCES facturas (factura_id) ON DELETE NO ACTION ON UPDATE NO ACTION
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
      {QStringLiteral("emp_extranjeras"), QStringLiteral(R"sql(CREATE TABLE emp_extranjeras (
  emp_extranjera_id INT(11) NOT NULL AUTO_INCREMENT,
  emp_extranjera_taxid VARCHAR(45) NOT NULL,
  emp_extranjera_nombre VARCHAR(240) NOT NULL,
  emp_extranjera_pais VARCHAR(45) NOT NULL,
  emp_extranjera_descripcion VARCHAR(240) NULL DEFAULT NULL,
  emp_extranjera_direccion VARCHAR(45) NULL DEFAULT NULL,
  emp_extranjera_contacto VARCHAR(80) NULL DEFAULT NULL,
  emp_extranjera_contacto_email VARCHAR(80) NULL DEFAULT NULL,
  PRIMARY KEY (emp_extranjera_id)
) ENGINE = InnoDB DEFAULT CHARACTER SET = utf8mb4)sql")},
  };
  const auto it = tablas.constFind(Tabla);
  if (it == tablas.constEnd())
    throw EVorelinErrorActualizandoDatabase(QStringLiteral("Tabla sin definición: %1").arg(Tabla));
  return *it;
}

}  // namespace vorelin::actualizacion_detalle
