#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>
#include <absl/types/span.h>

#include <openorvane/basic/types.hpp>
#include <openorvane/geometry/bounding_box.hpp>
#include <openorvane/geometry/point.hpp>
#include <openorvane/mesh/coordinates.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/mesh_factory.hpp>
#include <openorvane/mesh/mesh_records.hpp>
#include <openorvane/mesh/vertex_set.hpp>

namespace orvane
{
    class AttributeManager;
    template < index_t dimension >
    class SolidMeshBuilder;

    using PolyhedronVertices = absl::InlinedVector< index_t, 4 >;
    using PolyhedronFacetsVertices =
        absl::InlinedVector< PolyhedronFacetVertices, 4 >;
    using PolyhedraAroundVertex = absl::InlinedVector< PolyhedronVertex, 20 >;
    using PolyhedraAroundEdge = absl::InlinedVector< index_t, 10 >;
    using VerticesAroundVertex = absl::InlinedVector< index_t, 20 >;

    /// The local vertices of each facet of a tetrahedron. Facet f is opposite
    /// local vertex f, and each list followed by vertex f has the orientation
    /// of the tetrahedron (an even permutation of 0, 1, 2, 3), so the
    /// right-hand normal of every facet of a positive tetrahedron points
    /// inward.
    inline constexpr std::array< std::array< local_index_t, 3 >, 4 >
        TETRAHEDRON_FACET_VERTICES{ { { 1, 3, 2 }, { 0, 2, 3 }, { 3, 1, 0 },
            { 0, 1, 2 } } };

    /// A volumetric mesh made of polyhedra.
    ///
    /// Conventions:
    /// - local facet f of a polyhedron is numbered by the implementation
    ///   (for a tetrahedron: facet f is opposite local vertex f);
    /// - facet edge k of a facet joins its listed vertex k to vertex k + 1
    ///   (cyclically);
    /// - adjacency is stored per polyhedron facet, one direction at a time;
    /// - each vertex stores at most one PolyhedronVertex, from which the
    ///   around-vertex and around-edge queries start (they reach only the
    ///   polyhedra connected to it through adjacency).
    ///
    /// Const queries keep no cache and may run concurrently.
    template < index_t dimension >
    class SolidMesh : public VertexSet
    {
        friend class SolidMeshBuilder< dimension >;

    public:
        using Builder = SolidMeshBuilder< dimension >;
        static constexpr index_t dim = dimension;

        ~SolidMesh() override;

        /// A new empty solid of the default implementation.
        static std::unique_ptr< SolidMesh > create();

        /// A new empty solid of the given implementation.
        static std::unique_ptr< SolidMesh > create( const MeshImpl& impl );

        static MeshType type_name_static();

        /// A copy of geometry, topology, enabled tables, attributes, uuid and
        /// name, of the same implementation.
        std::unique_ptr< SolidMesh > clone() const;

        index_t nb_polyhedra() const;

        local_index_t nb_polyhedron_vertices( index_t polyhedron_id ) const;

        local_index_t nb_polyhedron_facets( index_t polyhedron_id ) const;

        local_index_t nb_polyhedron_facet_vertices(
            const PolyhedronFacet& polyhedron_facet ) const;

        /// `polyhedron_vertex`, `polyhedron_facet_vertices` and `point` check
        /// their indices in Debug and sanitizer builds only (openorvane/basic/
        /// assert.hpp): Release reads out of range on a bad index.
        index_t polyhedron_vertex( const PolyhedronVertex& polyhedron_vertex ) const;

        PolyhedronVertices polyhedron_vertices( index_t polyhedron_id ) const;

        /// The local vertex of the polyhedron that is vertex `vertex_id` of
        /// the facet.
        PolyhedronVertex polyhedron_facet_vertex_id(
            const PolyhedronFacetVertex& polyhedron_facet_vertex ) const;

        index_t polyhedron_facet_vertex(
            const PolyhedronFacetVertex& polyhedron_facet_vertex ) const;

        PolyhedronFacetVertices polyhedron_facet_vertices(
            const PolyhedronFacet& polyhedron_facet ) const;

        PolyhedronFacetsVertices polyhedron_facets_vertices(
            index_t polyhedron_id ) const;

        /// The two ends of the facet edge, in the facet edge's direction.
        EdgeVertices polyhedron_facet_edge_vertices(
            const PolyhedronFacetEdge& polyhedron_facet_edge ) const;

        /// The polyhedron across the facet, if set.
        std::optional< index_t > polyhedron_adjacent(
            const PolyhedronFacet& polyhedron_facet ) const;

        /// The facet of the adjacent polyhedron that holds the same
        /// vertices; empty on the border.
        std::optional< PolyhedronFacet > polyhedron_adjacent_facet(
            const PolyhedronFacet& polyhedron_facet ) const;

        bool is_polyhedron_facet_on_border(
            const PolyhedronFacet& polyhedron_facet ) const;

        const Point< dimension >& point( index_t vertex_id ) const
        {
            if( coordinates_ != nullptr )
            {
                return coordinates_->point( vertex_id );
            }
            return get_point( vertex_id );
        }

        BoundingBox< dimension > bounding_box() const;

        /// The PolyhedronVertex stored for the vertex, if any.
        std::optional< PolyhedronVertex > polyhedron_around_vertex(
            index_t vertex_id ) const;

        bool is_vertex_isolated( index_t vertex_id ) const;

        /// The polyhedra around the vertex: a breadth-first flood from its
        /// stored PolyhedronVertex across the facets that hold the vertex,
        /// facets taken in local order. Empty for an isolated vertex.
        PolyhedraAroundVertex polyhedra_around_vertex( index_t vertex_id ) const;

        /// The first polyhedron of polyhedra_around_vertex( vertex_id ), in
        /// that order, for which the predicate holds; the walk stops there,
        /// so a match near the start costs a few polyhedra instead of the
        /// whole star. Empty when none does (or the vertex is isolated).
        std::optional< PolyhedronVertex > find_polyhedron_around_vertex(
            index_t vertex_id,
            absl::FunctionRef< bool( const PolyhedronVertex& ) > predicate )
            const;

        /// The vertices joined to the vertex by a polyhedron edge, in order of
        /// first appearance over polyhedra_around_vertex (each polyhedron's
        /// vertices taken in local order).
        VerticesAroundVertex vertices_around_vertex( index_t vertex_id ) const;

        /// The polyhedra around the edge in turning order, starting from
        /// `first_polyhedron` (which must hold both ends). The walk crosses
        /// first the edge facet opposite the non-edge vertex of smaller local
        /// index, until the border or back to the start; at the border it
        /// goes on from the start the other way. Empty when the first
        /// polyhedron does not hold the edge.
        PolyhedraAroundEdge polyhedra_around_edge(
            const EdgeVertices& edge_vertices,
            index_t first_polyhedron ) const;

        /// As above, starting from the first polyhedron of
        /// polyhedra_around_vertex( edge_vertices[0] ) that holds
        /// edge_vertices[1]. Empty when no polyhedron holds the edge.
        PolyhedraAroundEdge polyhedra_around_edge(
            const EdgeVertices& edge_vertices ) const;

        /// The polyhedra around the facet edge, starting from its polyhedron.
        PolyhedraAroundEdge polyhedra_around_edge(
            const PolyhedronFacetEdge& polyhedron_facet_edge ) const;

        /// True when the turning walk around the edge meets the border.
        bool is_edge_on_border( const EdgeVertices& edge_vertices,
            index_t first_polyhedron ) const;

        bool is_edge_on_border(
            const EdgeVertices& edge_vertices ) const;

        /// True when a facet holding the vertex, among its polyhedra, lies on
        /// the border.
        bool is_vertex_on_border( index_t vertex_id ) const;

        /// The local index of the vertex in the polyhedron, if it is one of
        /// its vertices.
        std::optional< local_index_t > vertex_in_polyhedron(
            index_t polyhedron_id, index_t vertex_id ) const;

        /// The local indices of the edge's two ends in the polyhedron, in the
        /// given order, if the polyhedron holds both.
        std::optional< std::array< local_index_t, 2 > >
            edge_vertices_in_polyhedron( index_t polyhedron_id,
                const EdgeVertices& edge_vertices ) const;

        /// A polyhedron facet made of these vertices (in any order), looked
        /// for among the polyhedra around the first vertex.
        std::optional< PolyhedronFacet > polyhedron_facet_from_vertices(
            const PolyhedronFacetVertices& vertices ) const;

        /// The facet edge that runs from edge_vertices[0] to
        /// edge_vertices[1], looked for among the polyhedra around the first
        /// vertex; the first polyhedron found gives it.
        std::optional< PolyhedronFacetEdge > polyhedron_facet_edge_from_vertices(
            const EdgeVertices& edge_vertices ) const;

        /// The two facets of the polyhedron that hold the edge opposite the
        /// given edge (the facets opposite the given ends), first the one
        /// opposite edge_vertices[0]. Throws when the polyhedron does not
        /// hold the edge.
        std::array< PolyhedronFacet, 2 > opposite_edge_incident_facets(
            index_t polyhedron_id,
            const EdgeVertices& edge_vertices ) const;

        /// The two facets of the polyhedron that hold the edge, in increasing
        /// local facet order. Throws when the polyhedron does not hold the
        /// edge.
        std::array< PolyhedronFacet, 2 > edge_incident_facets(
            index_t polyhedron_id,
            const EdgeVertices& edge_vertices ) const;

        Point< dimension > edge_barycenter(
            const EdgeVertices& edge_vertices ) const;

        Point< dimension > polyhedron_barycenter( index_t polyhedron_id ) const;

        Point< dimension > polyhedron_facet_barycenter(
            const PolyhedronFacet& polyhedron_facet ) const;

        AttributeManager& polyhedron_attribute_manager() const;

        /// Builds the edge table from every current polyhedron; afterwards
        /// the builder keeps it up to date. Does nothing when enabled.
        /// May run concurrently with enable_facets on the same solid.
        void enable_edges() const;
        bool are_edges_enabled() const;
        /// Throws when the edges are not enabled.
        const SolidEdges< dimension >& edges() const;

        /// Builds the facet table from every current polyhedron; afterwards
        /// the builder keeps it up to date. Does nothing when enabled.
        /// May run concurrently with enable_edges on the same solid.
        void enable_facets() const;
        bool are_facets_enabled() const;
        /// Throws when the facets are not enabled.
        const SolidFacets< dimension >& facets() const;

    protected:
        SolidMesh();
        /// A moved-from solid is valid and empty.
        SolidMesh( SolidMesh&& other ) noexcept;
        SolidMesh& operator=( SolidMesh&& other ) noexcept;

        /// Renumbers the vertices of the edge and facet tables.
        void vertices_deleted( const std::vector< bool >& to_delete,
            const OldToNew& old2new ) override;

        /// Declares the implementation's storage as four vertex indices and
        /// four adjacent indices (NO_ID when unset) per polyhedron, every
        /// polyhedron a tetrahedron with facet f opposite local vertex f and
        /// facet vertices as TETRAHEDRON_FACET_VERTICES. The queries then
        /// read these arrays directly instead of making a virtual call per
        /// read, which was most of the cost of the walks around vertices and
        /// edges. The points of the vertices, when given, are read from
        /// `coordinates` the same way. The arrays must stay at their address
        /// while declared (null pointers turn the direct reads off).
        void set_tetrahedra_storage( const std::vector< index_t >* vertices,
            const std::vector< index_t >* adjacents,
            const CoordinateArray< dimension >* coordinates = nullptr )
        {
            tetrahedra_vertices_ = vertices;
            tetrahedra_adjacents_ = adjacents;
            coordinates_ = coordinates;
        }

        /// The four vertices of the tetrahedron in the declared tetrahedra
        /// storage, in local order; null when no storage is declared.
        [[nodiscard]] const index_t* stored_tetrahedron_vertices(
            index_t tetrahedron_id ) const
        {
            if( tetrahedra_vertices_ == nullptr )
            {
                return nullptr;
            }
            return tetrahedra_vertices_->data() + 4 * std::size_t{ tetrahedron_id };
        }

    private:
        std::unique_ptr< SolidEdges< dimension > >& edges_storage() const;

        /// The breadth-first walk behind polyhedra_around_vertex: appends
        /// the polyhedra around the vertex to `result` in walk order and
        /// stops as soon as `stop` holds for the one just appended. Returns
        /// whether it stopped.
        template < typename Stop >
        bool walk_polyhedra_around_vertex( index_t vertex_id,
            PolyhedraAroundVertex& result,
            const Stop& stop ) const;

        std::unique_ptr< SolidFacets< dimension > >& facets_storage() const;

        /// polyhedra_around_edge on the declared tetrahedra storage (both
        /// arrays declared), from a first polyhedron holding the edge:
        /// appends the polyhedra to the empty `result`, in the same order.
        /// False, `result` left empty, when a tetrahedron met holds an end
        /// twice: the general walk then answers.
        bool walk_tetrahedra_around_edge( const EdgeVertices& edge_vertices,
            index_t first_polyhedron,
            PolyhedraAroundEdge& result ) const;


        // Reads of the topology: from the declared tetrahedra storage when
        // there is one, through the implementation otherwise.

        local_index_t read_nb_facets( index_t polyhedron_id ) const
        {
            return tetrahedra_vertices_ != nullptr
                       ? local_index_t{ 4 }
                       : get_nb_polyhedron_facets( polyhedron_id );
        }

        local_index_t read_nb_facet_vertices( const PolyhedronFacet& facet ) const
        {
            return tetrahedra_vertices_ != nullptr
                       ? local_index_t{ 3 }
                       : get_nb_polyhedron_facet_vertices( facet );
        }

        index_t read_vertex( const PolyhedronVertex& polyhedron_vertex ) const
        {
            if( tetrahedra_vertices_ != nullptr )
            {
                return ( *tetrahedra_vertices_ )
                    [4 * std::size_t{ polyhedron_vertex.polyhedron_id }
                        + polyhedron_vertex.vertex_id];
            }
            return get_polyhedron_vertex( polyhedron_vertex );
        }

        local_index_t read_facet_vertex_id(
            const PolyhedronFacetVertex& facet_vertex ) const
        {
            if( tetrahedra_vertices_ != nullptr )
            {
                return TETRAHEDRON_FACET_VERTICES[facet_vertex.polyhedron_facet
                                                      .facet_id][facet_vertex.vertex_id];
            }
            return get_polyhedron_facet_vertex_id( facet_vertex );
        }

        /// The vertices of a facet read from the declared tetrahedra
        /// storage, in TETRAHEDRON_FACET_VERTICES order (storage declared).
        std::array< index_t, 3 > stored_facet_vertices(
            const PolyhedronFacet& facet ) const
        {
            const auto* corners =
                tetrahedra_vertices_->data() + 4 * std::size_t{ facet.polyhedron_id };
            const auto& local = TETRAHEDRON_FACET_VERTICES[facet.facet_id];
            return { corners[local[0]], corners[local[1]], corners[local[2]] };
        }

        /// NO_ID when unset.
        index_t read_adjacent( const PolyhedronFacet& facet ) const
        {
            if( tetrahedra_adjacents_ != nullptr )
            {
                return ( *tetrahedra_adjacents_ )[4 * std::size_t{ facet.polyhedron_id }
                                                   + facet.facet_id];
            }
            return get_polyhedron_adjacent( facet );
        }

        virtual index_t get_nb_polyhedra() const = 0;

        virtual local_index_t get_nb_polyhedron_vertices(
            index_t polyhedron_id ) const = 0;

        virtual local_index_t get_nb_polyhedron_facets(
            index_t polyhedron_id ) const = 0;

        virtual local_index_t get_nb_polyhedron_facet_vertices(
            const PolyhedronFacet& polyhedron_facet ) const = 0;

        virtual index_t get_polyhedron_vertex(
            const PolyhedronVertex& polyhedron_vertex ) const = 0;

        /// The local vertex of the polyhedron that is the given facet vertex.
        virtual local_index_t get_polyhedron_facet_vertex_id(
            const PolyhedronFacetVertex& polyhedron_facet_vertex ) const = 0;

        /// NO_ID when unset.
        virtual index_t get_polyhedron_adjacent(
            const PolyhedronFacet& polyhedron_facet ) const = 0;

        /// {NO_ID, NO_LID} when the vertex is isolated.
        virtual PolyhedronVertex get_polyhedron_around_vertex(
            index_t vertex_id ) const = 0;

        virtual const Point< dimension >& get_point( index_t vertex_id ) const = 0;

    private:
        /// Null unless declared by set_tetrahedra_storage.
        const std::vector< index_t >* tetrahedra_vertices_{ nullptr };
        const std::vector< index_t >* tetrahedra_adjacents_{ nullptr };
        const CoordinateArray< dimension >* coordinates_{ nullptr };
        class Impl;
        std::unique_ptr< Impl > impl_;
    };

    using SolidMesh3D = SolidMesh< 3 >;
} // namespace orvane
